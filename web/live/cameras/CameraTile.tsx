import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Copy, Trash2, VideoOff } from "lucide-react";
import { DEFAULT_ICE_SERVERS } from "./cameraIce";
import { isNativeCameraStream, showNativeCamera, type NativeCameraStream } from "../../core/native/camera";
import { browserEnv, startViewer, viewerSupported, type CameraStream } from "./cameraViewer";
import { feedKey, type CameraSlot, type Feed } from "./cameras.rules";

/** The stream one viewer receives for `feed`; restarted only when its server, room or slot changes. */
function useCameraStream(feed: Feed | null): CameraStream | null {
  const [stream, setStream] = useState<CameraStream | null>(null);
  const latest = useRef(feed);
  latest.current = feed;
  const key = feedKey(feed);
  useEffect(() => {
    const f = latest.current;
    if (!f || !viewerSupported()) return;
    const viewer = startViewer(f, setStream, browserEnv(DEFAULT_ICE_SERVERS));
    return () => {
      viewer.stop();
      setStream(null);
    };
  }, [key]);
  return stream;
}

/** The host's pictures of a camera, in place of a video. */
function NativePicture({ stream }: { stream: NativeCameraStream }) {
  const img = useRef<HTMLImageElement>(null);
  useEffect(() => (img.current ? showNativeCamera(stream, img.current) : undefined), [stream]);
  return <img ref={img} className="cam-video" alt="" />;
}

export function CameraTile({
  slot,
  feed,
  busy,
  onCopy,
  onRemove,
}: {
  slot: CameraSlot;
  feed: Feed | null;
  busy: boolean;
  onCopy: () => void;
  onRemove: () => void;
}) {
  const { t } = useTranslation("cameras");
  const stream = useCameraStream(feed);
  const video = useRef<HTMLVideoElement>(null);
  const live = stream !== null;
  const native = isNativeCameraStream(stream) ? stream : null;
  useEffect(() => {
    if (video.current) video.current.srcObject = native ? null : (stream as MediaStream | null);
  }, [stream, native]);
  // Where the web view has no WebRTC the tile says so rather than waiting for ever.
  const playable = viewerSupported();

  return (
    <div className={["cam-tile", live ? "live" : ""].filter(Boolean).join(" ")} data-steamid={slot.steamid}>
      <video ref={video} className="cam-video" muted autoPlay playsInline hidden={!live || native !== null} />
      {native && <NativePicture stream={native} />}
      {!live && (
        <div className={["cam-placeholder", playable ? "" : "unsupported"].filter(Boolean).join(" ")}>
          <VideoOff size={26} />
          <span>{playable ? t("grid.waiting") : t("grid.unsupported")}</span>
        </div>
      )}
      <div className="cam-bar">
        <span className="cam-dot" />
        <span className="cam-label" title={slot.label}>
          {slot.label}
        </span>
        {feed && (
          <button
            type="button"
            className="cam-icon cam-copy"
            title={t("row.copy")}
            aria-label={t("row.copy")}
            onClick={onCopy}
          >
            <Copy size={14} />
          </button>
        )}
        <button
          type="button"
          className="cam-icon cam-remove"
          title={t("row.remove")}
          aria-label={t("row.remove")}
          disabled={busy}
          onClick={onRemove}
        >
          <Trash2 size={14} />
        </button>
      </div>
    </div>
  );
}
