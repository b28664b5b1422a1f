// The page's one query cache. Code outside React (a hotkey handler, a backup import) reads and
// invalidates through the same client that the screens' hooks use.
import { QueryClient, type DefaultOptions } from "@tanstack/react-query";

/**
 * Defaults for a program that talks to itself and to loopback: queries run whether or not the
 * browser thinks it is online, a failed native command is not repeated by itself (it would fail
 * the same way, and some have effects), and focusing the window refetches nothing.
 */
export const QUERY_DEFAULTS: DefaultOptions = {
  queries: { networkMode: "always", retry: false, refetchOnWindowFocus: false },
  mutations: { networkMode: "always", retry: false },
};

export function makeQueryClient(): QueryClient {
  return new QueryClient({ defaultOptions: QUERY_DEFAULTS });
}

export const queryClient = makeQueryClient();
