import { useCallback, useSyncExternalStore } from "react";
import { onSidecarPort, sidecarPort } from "../../core/sidecar";
import { gsiFeed, type FeedState } from "./gsiFeed";

/**
 * The latest game state the sidecar holds, and the state of the shared live connection; a new
 * sidecar port moves the screen to that port's feed.
 */
export function useGsiState(): FeedState {
  const port = useSyncExternalStore(onSidecarPort, sidecarPort);
  const feed = gsiFeed(port);
  const subscribe = useCallback((l: () => void) => feed.subscribe(l), [feed]);
  return useSyncExternalStore(subscribe, () => feed.current);
}

export type { FeedState, WsState } from "./gsiFeed";
export { deriveSnapshot } from "./gsiFeed";
export type { GsiSnapshot, GsiPlayer } from "./gsiSnapshot";
