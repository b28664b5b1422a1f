// PLACEHOLDER until the sign-in state lands on main.
import type { LoginFields, RegisterFields, User } from "./account";
export interface AuthState {
  user: User | null;
  loading: boolean;
  refresh: () => Promise<User | null>;
  login: (fields: LoginFields) => Promise<User>;
  register: (fields: RegisterFields) => Promise<User>;
  logout: () => Promise<void>;
  logoutAll: () => Promise<void>;
}
export declare function useAuth(): AuthState;
