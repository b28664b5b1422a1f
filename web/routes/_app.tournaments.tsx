export { TournamentsPage as component } from "../data/tournaments/TournamentsPage";
