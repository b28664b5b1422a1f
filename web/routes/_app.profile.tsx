export { ProfileScreen as component } from "../app/profile/ProfileScreen";
