// The failures the screens show, said in Russian: see lib/failureScreens.mjs.
import { failureScreens } from './lib/failureScreens.mjs';

failureScreens('ru');
