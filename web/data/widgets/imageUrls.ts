// Display URLs of stored images for lists of records.
import { useEffect, useState } from "react";
import { imageUrl } from "../../app/native";

interface Versioned {
  id: string;
  updatedAt: number;
}

/**
 * Display URLs of the records' images by record id, looked up in parallel; a record whose
 * reference cannot be resolved is left out. The record's `updatedAt` is appended so a replaced
 * image is fetched again.
 */
export async function imageUrls<R extends Versioned>(records: readonly R[], ref: (r: R) => string | null | undefined): Promise<Map<string, string>> {
  const out = new Map<string, string>();
  await Promise.all(
    records.map(async (r) => {
      const url = await imageUrl(ref(r), r.updatedAt);
      if (url) out.set(r.id, url);
    }),
  );
  return out;
}

const EMPTY = new Map<string, string>();

/**
 * The URL map for a list, replaced whole once every lookup has settled; the answer for a list
 * that has been replaced meanwhile, or for a component that has gone, is dropped.
 */
export function useImageUrls<R extends Versioned>(records: readonly R[] | undefined, ref: (r: R) => string | null | undefined): Map<string, string> {
  const [urls, setUrls] = useState<Map<string, string>>(EMPTY);
  useEffect(() => {
    if (!records) return;
    let live = true;
    void imageUrls(records, ref).then((m) => {
      if (live) setUrls(m);
    });
    return () => {
      live = false;
    };
  }, [records]);
  return urls;
}
