export { Shell as component } from "../app/shell/Shell";
