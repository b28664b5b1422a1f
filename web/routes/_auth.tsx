export { AuthFrame as component } from "../app/auth/AuthFrame";
