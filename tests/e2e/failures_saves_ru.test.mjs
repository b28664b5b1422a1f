// The account service's refusals and the failures of our own files and updates, said in
// Russian: see lib/failureScreens.mjs.
import { failureScreens } from './lib/failureScreens.mjs';

failureScreens('ru', 'saves');
