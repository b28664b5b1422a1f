// The HUD library's reads and writes through the query cache.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { deleteHud, importHud, importHudBytes, listHuds, type Hud } from "../../core/db/huds";
import { closeHudOverlay, openHudOverlay, readHudCards, type HudCardState } from "../../core/native/huds";
import { queryKeys } from "../../core/query/keys";

const keys = queryKeys.area("huds");
export const OVERLAY_POLL_MS = 2000;

export function useHudList() {
  return useQuery({ queryKey: keys.list(), queryFn: listHuds });
}

const slugsOf = (huds: readonly Hud[]) => huds.map((h) => h.slug);

const cardsKey = (huds: readonly Hud[]) => ["huds", "cards", slugsOf(huds), huds.map((h) => h.updatedAt)] as const;

/**
 * Every card's colours and overlay state, in one call for the whole list and again every 2 s
 * (an overlay may close by itself); an answer for an older list never lands on a newer one (its
 * key differs). A failed ask shows every overlay closed and no colours.
 */
export function useHudCards(huds: readonly Hud[]) {
  const slugs = slugsOf(huds);
  return useQuery({
    queryKey: cardsKey(huds),
    queryFn: () => readHudCards(slugs).catch(() => ({}) as Record<string, HudCardState>),
    enabled: slugs.length > 0,
    refetchInterval: OVERLAY_POLL_MS,
  });
}

export type ImportSource = { path: string } | { bytes: Uint8Array | Blob };

export function useImportHud() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (src: ImportSource) => ("path" in src ? importHud(src.path) : importHudBytes(src.bytes)),
    onSuccess: () => qc.invalidateQueries({ queryKey: keys.all }),
  });
}

export function useDeleteHud() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (id: string) => deleteHud(id),
    onSuccess: () => qc.invalidateQueries({ queryKey: keys.all }),
  });
}

/** Opens or closes a HUD's overlay and marks the answer at once; the poll corrects it later. */
export function useToggleOverlay(huds: readonly Hud[]) {
  const qc = useQueryClient();
  const key = cardsKey(huds);
  return useMutation({
    mutationFn: async ({ slug, open }: { slug: string; open: boolean }) => {
      if (open) await closeHudOverlay(slug);
      else await openHudOverlay(slug);
      return { slug, open: !open };
    },
    // The binds that do not fire come with the next read, asked for at once.
    onSuccess: ({ slug, open }) => {
      qc.setQueryData(key, (old: Record<string, HudCardState> | undefined) => ({
        ...old,
        [slug]: { hasColors: old?.[slug]?.hasColors ?? false, overlayOpen: open, keybindFailures: [] },
      }));
      void qc.invalidateQueries({ queryKey: key });
    },
  });
}
