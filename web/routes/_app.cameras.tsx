export { CamerasPage as component } from "../live/cameras/CamerasPage";
