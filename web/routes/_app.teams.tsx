export { TeamsPage as component } from "../data/teams/TeamsPage";
