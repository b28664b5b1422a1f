export { SignupScreen as component } from "../app/auth/SignupScreen";
