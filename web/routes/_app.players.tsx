export { PlayersPage as component } from "../data/players/PlayersPage";
