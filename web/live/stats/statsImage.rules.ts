// Which image references the statistics pictures load, and how.
import { isSidecarUrl } from "../../core/sidecar";

export type ImageSource = { kind: "direct"; url: string } | { kind: "stored"; rel: string } | { kind: "none" };

/**
 * A reference's source: our sidecar's pictures and inline `data:` images load as they are, a
 * stored relative path loads through the asset protocol, and any other web address loads
 * nothing, so a name sent over the feed cannot make the page fetch from elsewhere.
 */
export function imageSource(rel: string | null | undefined): ImageSource {
  if (typeof rel !== "string" || rel === "") return { kind: "none" };
  if (isSidecarUrl(rel) || /^data:image\//i.test(rel)) return { kind: "direct", url: rel };
  if (/^[a-z][a-z0-9+.-]*:/i.test(rel)) return { kind: "none" };
  return { kind: "stored", rel };
}
