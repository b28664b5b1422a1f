export { CinematicsPage as component } from "../live/cinematics/CinematicsPage";
