// The account service's refusals and the failures of our own files and updates, said in
// German: see lib/failureScreens.mjs.
import { failureScreens } from './lib/failureScreens.mjs';

failureScreens('de', 'saves');
