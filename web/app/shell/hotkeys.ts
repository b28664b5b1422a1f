// What the three hotkey events do while the shell is mounted.
import { getSettings, setSetting } from "../settings";
import { settingsChanged } from "../query/settings";
import { SIDECAR_URL } from "../sidecarUrl";

export const HOTKEY_EVENTS = {
  toggleSwapSides: "mokrel:toggle-swap-sides",
  replaysPlay: "mokrel:replays-play",
  replaysStop: "mokrel:replays-stop",
} as const;

export interface SwapDeps {
  getSettings: () => Promise<{ activeMatchSwapSides: boolean }>;
  setSetting: (key: "activeMatchSwapSides", value: boolean) => Promise<void>;
  changed: () => unknown;
}

const realSwapDeps: SwapDeps = { getSettings, setSetting, changed: settingsChanged };

/**
 * A toggle of `activeMatchSwapSides`. Toggles run one after the other, so that two quick presses
 * read and write in turn and end where they started.
 */
export function createSwapToggle(d: SwapDeps = realSwapDeps) {
  let queue: Promise<void> = Promise.resolve();
  return (): Promise<void> => {
    queue = queue.then(async () => {
      try {
        const s = await d.getSettings();
        await d.setSetting("activeMatchSwapSides", !s.activeMatchSwapSides);
        void d.changed();
      } catch (e) {
        console.warn("[hotkey] swap-sides toggle failed", e);
      }
    });
    return queue;
  };
}

export const toggleSwapSides = createSwapToggle();

/** One post to the sidecar; nothing waits for it and its failure is ignored. */
export function postSidecar(path: "/replays/play-last" | "/replays/stop", send: typeof fetch = fetch): void {
  try {
    send(`${SIDECAR_URL}${path}`, { method: "POST" }).catch(() => {});
  } catch {
    // No request could be made at all; ignored like a network failure.
  }
}
