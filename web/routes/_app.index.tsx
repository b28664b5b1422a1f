export { DashboardPage as component } from "../live/dashboard/DashboardPage";
