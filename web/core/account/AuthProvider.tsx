import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { onSessionEnded } from "./api";
import { isTransportFailure } from "../errors";
import { queryClient } from "../query/queryClient";
import { startStep } from "../startTrace";
import { authFileKeptAside } from "./tokens";
import { rememberSignedIn } from "./signedInBefore";
import type { FirstCheck } from "./firstCheck";
import {
  fetchCurrentUser,
  loginAccount,
  logoutAccount,
  logoutAllDevices,
  registerAccount,
  type LoginFields,
  type RegisterFields,
  type User,
} from "./account";

export interface AuthState {
  user: User | null;
  /** True until the first check of the stored sign-in is done. */
  loading: boolean;
  /**
   * True while the last check of the stored sign-in could not reach the service; the stored
   * sign-in is kept, and `refresh` tries again.
   */
  unreachable: boolean;
  /**
   * Why the last check of the stored sign-in failed while keeping it (the service not reached,
   * an error reply, a reply that is not the service's), null when it did not; `refresh` tries
   * again.
   */
  checkFailure: unknown;
  /** Where an auth.json that could not be read was kept aside, found by the first check; else null. */
  authFileKeptAside: string | null;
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
  /** Subscribes to the end of the sign-in by a refused token refresh; returns the unsubscribe. */
  onSessionEnded: (fn: () => void) => () => void;
  /** Forgets everything read for the signed-in operator. */
  clearCache: () => void;
  /** Where an unreadable auth.json was kept aside in this run, null when none was. */
  keptAside?: () => string | null;
}

const realOps: AuthOps = {
  fetchCurrentUser,
  loginAccount,
  registerAccount,
  logoutAccount,
  logoutAllDevices,
  onSessionEnded,
  clearCache: () => queryClient.clear(),
  keptAside: authFileKeptAside,
};

/**
 * `firstCheck`, when given, is the first check of the stored sign-in already under way (the
 * page starts it before its first render; one that has answered by then is where the state
 * starts); without it the provider asks on mount.
 */
export function AuthProvider({
  children,
  ops = realOps,
  firstCheck,
}: {
  children?: ReactNode;
  ops?: AuthOps;
  firstCheck?: FirstCheck;
}) {
  const [early] = useState(() => firstCheck?.answer);
  const [user, setUser] = useState<User | null>(early && "user" in early ? early.user : null);
  const [loading, setLoading] = useState(!early);
  const [checkFailure, setCheckFailure] = useState<unknown>(early && "error" in early ? early.error : null);
  const unreachable = checkFailure !== null && isTransportFailure(checkFailure);
  const [keptAside, setKeptAside] = useState<string | null>(() => (early ? (ops.keptAside?.() ?? null) : null));

  const refresh = useCallback(async () => {
    try {
      const u = await ops.fetchCurrentUser();
      setUser(u);
      setCheckFailure(null);
      return u;
    } catch (e) {
      setCheckFailure(e);
      throw e;
    }
  }, [ops]);

  // The sign-in ends: nothing read for this operator stays for the next one.
  const signedOut = useCallback(() => {
    setUser(null);
    ops.clearCache();
  }, [ops]);

  useEffect(() => ops.onSessionEnded(signedOut), [ops, signedOut]);

  // Whoever was signed in once is greeted as a returning operator on the sign-in screen.
  useEffect(() => {
    if (user) rememberSignedIn();
  }, [user]);

  useEffect(() => {
    let live = true;
    // The answer draws the first screen at once, in place of the splash, rather than in a render
    // the page schedules after its other work.
    (firstCheck?.promise ?? ops.fetchCurrentUser()).then(
      (u) => {
        startStep("account");
        if (!live) return;
        flushSync(() => {
          setUser(u);
          setKeptAside(ops.keptAside?.() ?? null);
          setLoading(false);
        });
      },
      (e) => {
        startStep("account");
        console.warn("[auth] initial /me check failed", e);
        if (!live) return;
        flushSync(() => {
          setCheckFailure(e);
          setKeptAside(ops.keptAside?.() ?? null);
          setLoading(false);
        });
      },
    );
    return () => {
      live = false;
    };
  }, [ops, firstCheck]);

  const value = useMemo<AuthState>(
    () => ({
      user,
      loading,
      unreachable,
      checkFailure,
      authFileKeptAside: keptAside,
      refresh,
      login: async (f) => {
        const u = await ops.loginAccount(f);
        setUser(u);
        setCheckFailure(null);
        return u;
      },
      register: async (f) => {
        const u = await ops.registerAccount(f);
        setUser(u);
        setCheckFailure(null);
        return u;
      },
      // Signing out always ends the local sign-in, whatever the service says.
      logout: async () => {
        await ops.logoutAccount().catch(() => {});
        signedOut();
      },
      logoutAll: async () => {
        await ops.logoutAllDevices().catch(() => {});
        signedOut();
      },
    }),
    [user, loading, unreachable, checkFailure, keptAside, refresh, ops, signedOut],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthState {
  const v = useContext(AuthContext);
  if (!v) throw new Error("useAuth must be used inside <AuthProvider>");
  return v;
}
