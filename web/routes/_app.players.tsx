export { PlayersPage as component } from "../data/players/PlayersPage";
export { prefetchPlayersAndTeams as warm } from "../data/queries";
