export { HudStudioScreen as component } from "../app/hud-studio/HudStudioScreen";
