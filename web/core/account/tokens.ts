// The stored sign-in: access and refresh token in auth.json.
import { load } from "../native/store";
import type { KvStore } from "../native/store-types";

export const AUTH_FILE = "auth.json";

export interface Tokens {
  accessToken: string;
  refreshToken: string;
}

const nonEmpty = (v: unknown): v is string => typeof v === "string" && v !== "";

/** Token access over a store opener (tests hand in their own). */
export function createTokenStore(open: () => Promise<KvStore>) {
  return {
    /** Both tokens, or null unless both are stored and non-empty. */
    async readTokens(): Promise<Tokens | null> {
      const s = await open();
      const [accessToken, refreshToken] = await Promise.all([s.get("accessToken"), s.get("refreshToken")]);
      return nonEmpty(accessToken) && nonEmpty(refreshToken) ? { accessToken, refreshToken } : null;
    },
    async writeTokens(t: Tokens): Promise<void> {
      const s = await open();
      await s.set("accessToken", t.accessToken);
      await s.set("refreshToken", t.refreshToken);
      await s.save();
    },
    async clearTokens(): Promise<void> {
      const s = await open();
      await s.delete("accessToken");
      await s.delete("refreshToken");
      await s.save();
    },
  };
}

const tokenStore = createTokenStore(() => load(AUTH_FILE));

export const readTokens = tokenStore.readTokens;
export const writeTokens = tokenStore.writeTokens;
export const clearTokens = tokenStore.clearTokens;
