// The active broadcast match and its sides in settings.json, as the matches screen shows and
// writes them. Every change shows at once in the settings cache, is then written, and the
// settings are read back afterwards; a failed write is left to the page's error hook.
import { queryKeys } from "../../core/query/keys";
import { queryClient } from "../../core/query/queryClient";
import { settingsChanged, SETTINGS_DEFAULTS } from "../../core/query/settings";
import { setSetting, type Settings } from "../../core/settings";
import { toggleSwapSides } from "../../core/hotkeys";
import { nextActiveId } from "./matches.rules";

const KEY = queryKeys.settings.all;

function show(patch: Partial<Settings>): void {
  queryClient.setQueryData<Settings>(KEY, (s) => ({ ...(s ?? SETTINGS_DEFAULTS), ...patch }));
  // A read already under way would put back what it read before this change; cancelled, the
  // query goes back to the data just set.
  void queryClient.cancelQueries({ queryKey: KEY });
}

const shownSettings = () => queryClient.getQueryData<Settings>(KEY) ?? SETTINGS_DEFAULTS;

/** The broadcast button of a row: that match becomes active on CT/T unswapped, or the broadcast stops. */
export async function toggleActiveMatch(rowId: string): Promise<void> {
  const next = nextActiveId(shownSettings().activeMatchId, rowId);
  show(next ? { activeMatchId: next, activeMatchSwapSides: false } : { activeMatchId: null });
  try {
    await setSetting("activeMatchId", next);
    if (next) await setSetting("activeMatchSwapSides", false);
  } finally {
    void settingsChanged();
  }
}

/** No match is active any more; the sides stay as stored. */
export async function clearActiveMatch(): Promise<void> {
  show({ activeMatchId: null });
  try {
    await setSetting("activeMatchId", null);
  } finally {
    void settingsChanged();
  }
}

const reportUnhandled = (e: unknown) => void Promise.reject(e);

/**
 * The swap button: flips the sides on screen at once; what is written is the opposite of the
 * stored flag, read again first, so a hotkey press just before is not undone. It runs in turn
 * with the hotkey's toggles.
 */
export async function swapActiveSides(): Promise<void> {
  show({ activeMatchSwapSides: !shownSettings().activeMatchSwapSides });
  await toggleSwapSides(reportUnhandled);
}
