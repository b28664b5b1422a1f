import "./widgets.css";
import { useEffect, useRef, useState, type DragEvent } from "react";
import { ImageUp, Trash2 } from "lucide-react";
import { imageUrl, type ImageRef } from "../../core/native/services";
import { open as openDialog } from "../../core/native/dialog";
import { useTranslation } from "react-i18next";
import { type Said, saidFailure, saidText, useSay } from "../../core/failures";
import { droppedName, readDrop } from "../../core/droppedFile";
import { useToastIfShown } from "../../ui/toast";
import { droppedImageExt, IMAGE_EXTENSIONS, IMAGE_SAVERS, type ImageKind } from "./imageFile";

export { IMAGE_EXTENSIONS, IMAGE_SAVERS };

export interface ImageDropProps {
  value?: ImageRef | null;
  onChange: (ref: ImageRef | null) => void;
  kind?: ImageKind;
  size?: number;
  label?: string;
  shape?: "square" | "circle";
}

/**
 * The image field: drop a file on it or pick one, the native store keeps it and the stored path
 * becomes the value. It never deletes a stored file: the editor that owns it does, once it knows
 * which files its record no longer names.
 */
export function ImageDrop({ value, onChange, kind = "avatar", size = 120, label, shape = "square" }: ImageDropProps) {
  const { t } = useTranslation("common");
  const say = useSay();
  const [preview, setPreview] = useState<string | null>(null);
  const [hover, setHover] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<Said | null>(null);
  const busyRef = useRef(false);
  const savers = IMAGE_SAVERS[kind];
  // The window's toasts; a field shown outside the shell says it on its error line instead.
  const toast = useToastIfShown();

  useEffect(() => {
    if (!value) {
      setPreview(null);
      return;
    }
    let live = true;
    void imageUrl(value, Date.now()).then((url) => {
      if (live) setPreview(url);
    });
    return () => {
      live = false;
    };
  }, [value]);

  // Stores what `run` gives; `note`, if any, is said once it is stored.
  const upload = async (run: () => Promise<ImageRef>, note?: () => void) => {
    busyRef.current = true;
    setBusy(true);
    setError(null);
    try {
      onChange(await run());
      note?.();
    } catch (e) {
      setError(saidFailure(e));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const pick = async () => {
    if (busyRef.current) return;
    let path: string | string[] | null;
    try {
      path = await openDialog({
        title: kind === "logo" ? t("imageDrop.chooseLogo") : t("imageDrop.chooseImage"),
        filters: [{ name: t("imageDrop.filter"), extensions: [...IMAGE_EXTENSIONS] }],
        multiple: false,
      });
    } catch (e) {
      setError(saidFailure(e));
      return;
    }
    const chosen = Array.isArray(path) ? path[0] : path;
    if (chosen) await upload(() => savers.fromPath(chosen));
  };

  const onDragOver = (e: DragEvent) => {
    e.preventDefault();
    e.stopPropagation();
    setHover(true);
  };

  const onDrop = async (e: DragEvent) => {
    e.preventDefault();
    e.stopPropagation();
    setHover(false);
    const tell = (said: Said, kind: "bad" | "info") => (toast ? toast(said, kind) : setError(said));
    if (busyRef.current) return tell(saidText("common", "imageDrop.busy"), "info");
    // A new drop: what the last one said no longer applies.
    setError(null);
    // Busy while the host is asked for the drop's file, so a second drop meanwhile is refused.
    busyRef.current = true;
    const drop = await readDrop(e.dataTransfer?.files);
    busyRef.current = false;
    if (!drop) return tell(saidText("common", "imageDrop.noFile"), "bad");
    if ("unreadable" in drop)
      return tell(saidText("common", "imageDrop.unreadableName", { name: drop.unreadable }), "bad");
    if ("folder" in drop) return tell(saidText("common", "imageDrop.folder", { name: drop.folder }), "bad");
    const dropped = drop.first;
    const oneOfMany =
      drop.count > 1
        ? () => tell(saidText("common", "imageDrop.manyFiles", { name: droppedName(dropped) }), "info")
        : undefined;
    if ("path" in dropped) {
      // The extension here; the size and the content natively, before anything is stored.
      const checked = droppedImageExt({ name: dropped.name, type: "", size: 0 });
      if ("error" in checked) setError(saidFailure(checked.error));
      else await upload(() => savers.fromPath(dropped.path), oneOfMany);
      return;
    }
    const { file } = dropped;
    const checked = droppedImageExt(file);
    if ("error" in checked) {
      setError(saidFailure(checked.error));
      return;
    }
    await upload(async () => savers.fromBytes(new Uint8Array(await file.arrayBuffer()), checked.ext), oneOfMany);
  };

  const big = size > 80;
  return (
    <div className="img-picker">
      <div
        className={["img-zone", hover && "hover", preview && "filled", busy && "busy"].filter(Boolean).join(" ")}
        // An empty square grows downwards to hold its texts, however long the language's words;
        // an image, and a circle, keep the set height.
        style={{
          width: size,
          ...(preview || shape === "circle" ? { height: size } : { minHeight: size }),
          borderRadius: shape === "circle" ? "50%" : "14px",
        }}
        onClick={() => {
          if (!preview) void pick();
        }}
        // An empty field is reached with Tab and picks a file with Enter or Space, as a button
        // does; a filled one leaves that to its Replace button.
        role={preview ? undefined : "button"}
        tabIndex={preview ? undefined : 0}
        aria-label={preview ? undefined : (label ?? t("imageDrop.dropOrClick"))}
        onKeyDown={(e) => {
          if (preview || (e.key !== "Enter" && e.key !== " ")) return;
          e.preventDefault();
          void pick();
        }}
        onDragOver={onDragOver}
        onDragEnter={onDragOver}
        onDragLeave={() => setHover(false)}
        onDrop={(e) => void onDrop(e)}
      >
        {preview ? (
          <img className="img-img" src={preview} alt={kind} />
        ) : (
          <div className="img-empty">
            <ImageUp size={big ? 20 : 14} />
            <span className="img-hint">{hover ? t("imageDrop.dropHere") : (label ?? t("imageDrop.dropOrClick"))}</span>
            {big && <span className="img-sub">{t("imageDrop.types")}</span>}
          </div>
        )}
        {busy && <div className="img-busy">{t("imageDrop.uploading")}</div>}
      </div>
      {preview && (
        <div className="img-actions">
          <button type="button" className="img-btn" disabled={busy} onClick={() => void pick()}>
            {t("imageDrop.replace")}
          </button>
          <button
            type="button"
            className="img-btn img-btn-danger"
            disabled={busy}
            onClick={() => {
              if (value) onChange(null);
            }}
          >
            <Trash2 size={12} /> {t("imageDrop.remove")}
          </button>
        </div>
      )}
      {error && <div className="img-error">{say(error)}</div>}
    </div>
  );
}
