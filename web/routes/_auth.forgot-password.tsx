export { ForgotPasswordScreen as component } from "../app/auth/ForgotPasswordScreen";
