export { AutoObserverPage as component } from "../live/auto-observer/AutoObserverPage";
