export { LoginScreen as component } from "../app/auth/LoginScreen";
