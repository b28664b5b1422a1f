// The HUD library's reads and writes through the query cache.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  closeHudOverlay, deleteHud, importHud, importHudBytes, isHudOverlayOpen, listHuds, openHudOverlay, readHudColors,
  type Hud,
} from "../../core/db/huds";
import { queryKeys } from "../../core/query/keys";

const keys = queryKeys.area("huds");
export const OVERLAY_POLL_MS = 2000;

export function useHudList() {
  return useQuery({ queryKey: keys.list(), queryFn: listHuds });
}

const slugsOf = (huds: readonly Hud[]) => huds.map((h) => h.slug);

/** Which overlays are open, asked for every HUD at once and again every 2 s; a failed ask counts as closed. */
export function useOverlayState(huds: readonly Hud[]) {
  const slugs = slugsOf(huds);
  return useQuery({
    queryKey: ["huds", "overlay", slugs] as const,
    queryFn: async () => {
      const open = await Promise.all(slugs.map((s) => isHudOverlayOpen(s).then((v) => v === true, () => false)));
      return Object.fromEntries(slugs.map((s, i) => [s, open[i]])) as Record<string, boolean>;
    },
    enabled: slugs.length > 0,
    refetchInterval: OVERLAY_POLL_MS,
  });
}

/** Which HUDs offer colours; an answer for an older list never lands on a newer one (its key differs). */
export function useHasColors(huds: readonly Hud[]) {
  const slugs = slugsOf(huds);
  return useQuery({
    queryKey: ["huds", "colors", slugs, huds.map((h) => h.updatedAt)] as const,
    queryFn: async () => {
      const found = await Promise.all(slugs.map((s) => readHudColors(s)));
      return Object.fromEntries(slugs.map((s, i) => [s, found[i] !== null])) as Record<string, boolean>;
    },
    enabled: slugs.length > 0,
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
  const key = ["huds", "overlay", slugsOf(huds)] as const;
  return useMutation({
    mutationFn: async ({ slug, open }: { slug: string; open: boolean }) => {
      if (open) await closeHudOverlay(slug);
      else await openHudOverlay(slug);
      return { slug, open: !open };
    },
    onSuccess: ({ slug, open }) => qc.setQueryData(key, (old: Record<string, boolean> | undefined) => ({ ...old, [slug]: open })),
  });
}
