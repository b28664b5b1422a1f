export { MatchesPage as component } from "../data/matches/MatchesPage";
