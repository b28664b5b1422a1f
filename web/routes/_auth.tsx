export { AuthLayout as component } from "../app/auth/AuthFrame";
