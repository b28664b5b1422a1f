// The stored sign-in: access and refresh token in auth.json.
import { isUnreadableStoreFile, load, setAside } from "../native/store";
import type { KvStore } from "../native/store-types";

export const AUTH_FILE = "auth.json";

export interface Tokens {
  accessToken: string;
  refreshToken: string;
}

const nonEmpty = (v: unknown): v is string => typeof v === "string" && v !== "";

/**
 * Token access over a store opener and the host's set-aside (tests hand in their own). An
 * auth.json the host cannot read is never written over unread: it is kept aside, and the
 * operator signs in again on an empty one.
 */
export function createTokenStore(open: () => Promise<KvStore>, putAside: () => Promise<string>) {
  let keptAs: string | null = null;
  const opened = async (): Promise<KvStore> => {
    try {
      return await open();
    } catch (e) {
      if (!isUnreadableStoreFile(e, AUTH_FILE)) throw e;
      keptAs = await putAside();
      return open();
    }
  };
  return {
    /** Where an unreadable auth.json was kept in this run, null when none was. */
    keptAside: (): string | null => keptAs,
    /** Both tokens, or null unless both are stored and non-empty. */
    async readTokens(): Promise<Tokens | null> {
      const s = await opened();
      const [accessToken, refreshToken] = await Promise.all([s.get("accessToken"), s.get("refreshToken")]);
      return nonEmpty(accessToken) && nonEmpty(refreshToken) ? { accessToken, refreshToken } : null;
    },
    async writeTokens(t: Tokens): Promise<void> {
      const s = await opened();
      await s.set("accessToken", t.accessToken);
      await s.set("refreshToken", t.refreshToken);
      await s.save();
    },
    async clearTokens(): Promise<void> {
      const s = await opened();
      await s.delete("accessToken");
      await s.delete("refreshToken");
      await s.save();
    },
  };
}

const tokenStore = createTokenStore(
  () => load(AUTH_FILE),
  () => setAside(AUTH_FILE),
);

export const authFileKeptAside = tokenStore.keptAside;
export const readTokens = tokenStore.readTokens;
export const writeTokens = tokenStore.writeTokens;
export const clearTokens = tokenStore.clearTokens;
