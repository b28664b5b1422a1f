import { useCallback, useSyncExternalStore } from "react";
import { gsiFeed, type FeedState, DEFAULT_PORT } from "./gsiFeed";

/** The latest game state the sidecar holds, and the state of the shared live connection. */
export function useGsiState(port: number = DEFAULT_PORT): FeedState {
  const feed = gsiFeed(port);
  const subscribe = useCallback((l: () => void) => feed.subscribe(l), [feed]);
  return useSyncExternalStore(subscribe, () => feed.current);
}

export type { FeedState, WsState } from "./gsiFeed";
export { deriveSnapshot, type GsiSnapshot, type GsiPlayer } from "./gsiSnapshot";
