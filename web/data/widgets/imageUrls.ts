// Display URLs of stored images for lists of records.
import { useEffect, useMemo, useState } from "react";
import { avatarAbsPath } from "../../core/native/services";
import { convertFileSrc } from "../../core/native/bridge";

interface Versioned {
  id: string;
  updatedAt: number;
}

type RefOf<R> = (r: R) => string | null | undefined;

// A reference's absolute path depends only on the reference and the data folder, which stays
// put while the program runs: each one is asked of the program once.
const absPaths = new Map<string, string>();
const LOOKUP_SLICE = 200;

const urlOf = (abs: string, version: number) => `${convertFileSrc(abs)}?t=${version}`;

/**
 * Display URLs of the records' images by record id; a record whose reference cannot be resolved
 * is left out. The record's `updatedAt` is appended so a replaced image is fetched again.
 * References not yet known are looked up in slices, so a long list does not hold the page.
 */
export async function imageUrls<R extends Versioned>(
  records: readonly R[],
  ref: RefOf<R>,
): Promise<Map<string, string>> {
  const missing = [...new Set(records.map(ref).filter((r): r is string => !!r && !absPaths.has(r)))];
  for (let i = 0; i < missing.length; i += LOOKUP_SLICE) {
    await Promise.all(
      missing.slice(i, i + LOOKUP_SLICE).map((r) =>
        avatarAbsPath(r).then(
          (abs) => void absPaths.set(r, abs),
          () => {},
        ),
      ),
    );
  }
  return knownUrls(records, ref);
}

function knownUrls<R extends Versioned>(records: readonly R[], ref: RefOf<R>): Map<string, string> {
  const out = new Map<string, string>();
  for (const r of records) {
    const abs = absPaths.get(ref(r) ?? "");
    if (abs) out.set(r.id, urlOf(abs, r.updatedAt));
  }
  return out;
}

const allKnown = <R>(records: readonly R[], ref: RefOf<R>) => records.every((r) => !ref(r) || absPaths.has(ref(r)!));

const EMPTY = new Map<string, string>();

/** Forgets the known paths; only tests need this. */
export function resetImagePathsForTests(): void {
  absPaths.clear();
}

/**
 * The URL map for a list, replaced whole once every lookup has settled; the answer for a list
 * that has been replaced meanwhile, or for a component that has gone, is dropped. When every
 * path is already known the map is there at once; otherwise the lookups start after the list
 * has been drawn. `ref` is a dependency like `records`: pass a function made once, not at each
 * render.
 */
export function useImageUrls<R extends Versioned>(
  records: readonly R[] | undefined,
  ref: RefOf<R>,
): Map<string, string> {
  const [urls, setUrls] = useState<Map<string, string>>(EMPTY);
  const ready = useMemo(() => (records && allKnown(records, ref) ? knownUrls(records, ref) : null), [records, ref]);
  useEffect(() => {
    if (!records || ready) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        void imageUrls(records, ref).then((m) => {
          if (live) setUrls(m);
        });
      }, 0);
    });
    return () => {
      live = false;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [records, ready, ref]);
  return ready ?? urls;
}
