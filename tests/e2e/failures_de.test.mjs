// The failures the screens show, said in German: see lib/failureScreens.mjs.
import { failureScreens } from './lib/failureScreens.mjs';

failureScreens('de');
