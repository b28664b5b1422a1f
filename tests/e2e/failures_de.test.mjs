// The failures of imports, launches and backups, said in German: see lib/failureScreens.mjs.
import { failureScreens } from './lib/failureScreens.mjs';

failureScreens('de', 'imports');
