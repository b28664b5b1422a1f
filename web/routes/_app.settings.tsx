export { SettingsPage as component } from "../app/settings/SettingsPage";
