export { HudsScreen as component } from "../app/huds/HudsScreen";
