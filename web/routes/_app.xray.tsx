export { XrayPage as component } from "../live/xray/XrayPage";
