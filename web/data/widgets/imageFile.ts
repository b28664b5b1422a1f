// Which dropped files the image field takes, and the extension each is stored under.
import {
  saveAvatar,
  saveAvatarFromPath,
  saveLogo,
  saveLogoFromPath,
  type ImageBytes,
  type ImageRef,
} from "../../core/native/services";
import { Failure } from "../../core/failures";

export const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "gif", "avif"] as const;

export type ImageKind = "avatar" | "logo";

export const IMAGE_SAVERS: Record<
  ImageKind,
  { fromBytes: (b: ImageBytes, ext: string) => Promise<ImageRef>; fromPath: (p: string) => Promise<ImageRef> }
> = {
  avatar: { fromBytes: saveAvatar, fromPath: saveAvatarFromPath },
  logo: { fromBytes: saveLogo, fromPath: saveLogoFromPath },
};

/** The largest file the field stores. */
export const MAX_IMAGE_BYTES = 10 * 1024 * 1024;

// The native store's own refusals, said before the file travels.
export const NOT_AN_IMAGE = new Failure("image.not_image", "Not an image file");
export const TOO_LARGE = new Failure("image.too_large", "Image is larger than 10 MiB", { max: "10" });

const known = (ext: string) => (IMAGE_EXTENSIONS as readonly string[]).includes(ext);

/**
 * The extension a dropped file is stored under, or the refusal. The name's extension (after
 * its last dot) decides when it is one of the six; a name without one falls to the media type
 * ("image/jpeg" gives "jpeg"). Anything else, a ".bmp" or an unknown type included, is refused:
 * the store would keep it under a name that lies about its contents.
 */
export function droppedImageExt(file: {
  name: string;
  type: string;
  size: number;
}): { ext: string } | { error: Failure } {
  const dot = file.name.lastIndexOf(".");
  const fromName = dot >= 0 ? file.name.slice(dot + 1).toLowerCase() : "";
  const type = file.type.toLowerCase();
  const fromType = type.startsWith("image/") ? type.slice(6).replace(/^x-/, "") : "";
  const ext = known(fromName) ? fromName : dot < 0 && known(fromType) ? fromType : "";
  if (!ext) return { error: NOT_AN_IMAGE };
  if (file.size > MAX_IMAGE_BYTES) return { error: TOO_LARGE };
  return { ext };
}
