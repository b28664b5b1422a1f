// The sign-in state's operations for page tests: nothing stored, and every sign-in or sign-up
// answered with `user`; a test overrides what it looks at.
import type { AuthOps } from "../core/account/AuthProvider";
import type { User } from "../core/account/account";

export function authOps(user: User, over: Partial<AuthOps> = {}): AuthOps {
  return {
    fetchCurrentUser: async () => null,
    loginAccount: async () => user,
    registerAccount: async () => user,
    logoutAccount: async () => {},
    logoutAllDevices: async () => {},
    onSessionEnded: () => () => {},
    clearCache: () => {},
    ...over,
  };
}
