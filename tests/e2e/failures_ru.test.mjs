// The failures of imports, launches and backups, said in Russian: see lib/failureScreens.mjs.
import { failureScreens } from './lib/failureScreens.mjs';

failureScreens('ru', 'imports');
