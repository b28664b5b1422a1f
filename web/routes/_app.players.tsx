export { PlayersPage as component } from "../data/players/PlayersPage";
export { warmPlayersScreen as warm } from "../data/players/playersWarm";
