export { StatsPage as component } from "../live/stats/StatsPage";
