import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import {
  fetchCurrentUser, loginAccount, logoutAccount, logoutAllDevices, registerAccount,
  type LoginFields, type RegisterFields, type User,
} from "./account";

export interface AuthState {
  user: User | null;
  /** True until the first check of the stored sign-in is done. */
  loading: boolean;
  /** Asks the service for the current user again; failures reach the caller. */
  refresh: () => Promise<User | null>;
  login: (fields: LoginFields) => Promise<User>;
  register: (fields: RegisterFields) => Promise<User>;
  logout: () => Promise<void>;
  logoutAll: () => Promise<void>;
}

const AuthContext = createContext<AuthState | null>(null);

/** The operations the provider calls; tests hand in their own. */
export interface AuthOps {
  fetchCurrentUser: () => Promise<User | null>;
  loginAccount: (f: LoginFields) => Promise<User>;
  registerAccount: (f: RegisterFields) => Promise<User>;
  logoutAccount: () => Promise<void>;
  logoutAllDevices: () => Promise<void>;
}

const realOps: AuthOps = { fetchCurrentUser, loginAccount, registerAccount, logoutAccount, logoutAllDevices };

export function AuthProvider({ children, ops = realOps }: { children?: ReactNode; ops?: AuthOps }) {
  const [user, setUser] = useState<User | null>(null);
  const [loading, setLoading] = useState(true);

  const refresh = useCallback(async () => {
    const u = await ops.fetchCurrentUser();
    setUser(u);
    return u;
  }, [ops]);

  useEffect(() => {
    let live = true;
    ops.fetchCurrentUser().then(
      (u) => {
        if (!live) return;
        setUser(u);
        setLoading(false);
      },
      (e) => {
        console.warn("[auth] initial /me check failed", e);
        if (live) setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [ops]);

  const value = useMemo<AuthState>(
    () => ({
      user,
      loading,
      refresh,
      login: async (f) => {
        const u = await ops.loginAccount(f);
        setUser(u);
        return u;
      },
      register: async (f) => {
        const u = await ops.registerAccount(f);
        setUser(u);
        return u;
      },
      // Signing out always ends the local sign-in, whatever the service says.
      logout: async () => {
        await ops.logoutAccount().catch(() => {});
        setUser(null);
      },
      logoutAll: async () => {
        await ops.logoutAllDevices().catch(() => {});
        setUser(null);
      },
    }),
    [user, loading, refresh, ops],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthState {
  const v = useContext(AuthContext);
  if (!v) throw new Error("useAuth must be used inside <AuthProvider>");
  return v;
}
