export { CoachesPage as component } from "../data/coaches/CoachesPage";
