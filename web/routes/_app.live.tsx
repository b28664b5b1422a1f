export { LivePage as component } from "../live/live/LivePage";
