// A picture of the statistics screens (an avatar, a team logo) from an image reference, or an
// empty box with a fallback text while it has no address.
import { useEffect, useState, type CSSProperties } from "react";
import { imageUrl } from "../../core/native/services";
import { imageSource } from "./statsImage.rules";

export type StatsImageProps = {
  rel: string | null | undefined;
  className?: string;
  fallback?: string;
  style?: CSSProperties;
};

export function StatsImage({ rel, className, fallback, style }: StatsImageProps) {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    setSrc(null);
    const source = imageSource(rel);
    if (source.kind === "direct") setSrc(source.url);
    if (source.kind !== "stored") return;
    let current = true;
    void imageUrl(source.rel).then((url) => {
      if (current && url) setSrc(url);
    });
    return () => {
      current = false;
    };
  }, [rel]);
  if (src) return <img className={className} style={style} src={src} alt="" onError={() => setSrc(null)} />;
  return (
    <span className={[className, "st-img-empty"].filter(Boolean).join(" ")} style={style}>
      {fallback ?? ""}
    </span>
  );
}
