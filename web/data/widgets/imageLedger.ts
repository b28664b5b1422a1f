// Which stored image files an editor may delete: the ones its record stops naming once saved,
// and the ones uploaded during an editing session that is cancelled.
import { useRef } from "react";
import { deleteAvatar, type ImageRef } from "../../core/native/services";
import { alog } from "../../core/log";
import { errStr } from "../../core/errors";

export interface ImageLedger {
  /** Notes a value an image field reported. */
  noteUpload(ref: ImageRef | null): void;
  /** After a successful save: deletes every file seen in this session that `kept` does not name. */
  saved(kept: readonly (ImageRef | null | undefined)[]): Promise<void>;
  /** After a cancel: deletes the files uploaded in this session that the record never named. */
  cancelled(): Promise<void>;
}

/** The files to delete, given what the record held, what was uploaded and what stays. */
export function supersededImages(
  initial: readonly (ImageRef | null | undefined)[],
  uploaded: readonly ImageRef[],
  kept: readonly (ImageRef | null | undefined)[] | null,
): ImageRef[] {
  const stay = new Set<ImageRef>((kept ?? initial).filter((r): r is ImageRef => !!r));
  const seen = kept ? [...initial, ...uploaded] : uploaded;
  return [...new Set(seen.filter((r): r is ImageRef => !!r && !stay.has(r)))];
}

async function remove(refs: ImageRef[]): Promise<void> {
  await Promise.all(
    refs.map((r) => deleteAvatar(r).catch((e: unknown) => alog("images", `could not delete ${r}: ${errStr(e)}`))),
  );
}

export function useImageLedger(initial: readonly (ImageRef | null | undefined)[]): ImageLedger {
  const initialRef = useRef([...initial]);
  const uploads = useRef<ImageRef[]>([]);
  const ledger = useRef<ImageLedger>({
    noteUpload(ref) {
      if (ref) uploads.current.push(ref);
    },
    saved: (kept) => remove(supersededImages(initialRef.current, uploads.current, kept)),
    cancelled: () => remove(supersededImages(initialRef.current, uploads.current, null)),
  });
  return ledger.current;
}
