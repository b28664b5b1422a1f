export { PlayersPage as component } from "../data/players/PlayersPage";
export { prefetchPlayersAndTeams as warm } from "../core/query/tables";
