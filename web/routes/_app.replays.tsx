export { ReplaysScreen as component } from "../live/replays/ReplaysScreen";
