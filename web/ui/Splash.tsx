import { useState } from "react";
import markUrl from "../assets/mark.svg";
import wordmarkUrl from "../assets/wordmark.svg";
import "./Splash.css";

/** Address of the word mark image, also shown in the shell's title bar. */
export const WORDMARK_URL: string = wordmarkUrl;

export interface SplashProps {
  label?: string;
  inline?: boolean;
}

/** The id of the splash that the page's HTML paints before any script has run. */
export const BOOT_FRAME_ID = "boot-frame";

let firstFullSplash = true;

/**
 * True for the page's first full-window splash when the page's own splash is still up: that one
 * takes the page's place, so its core stands where the page's did instead of rising in again.
 */
export function takesOverBootFrame(): boolean {
  if (!firstFullSplash) return false;
  firstFullSplash = false;
  return document.getElementById(BOOT_FRAME_ID) !== null;
}

export function Splash({ label = "Loading…", inline = false }: SplashProps) {
  const [continued] = useState(() => !inline && takesOverBootFrame());
  const classes = ["splash", inline ? "splash-inline" : "splash-full", continued ? "splash-continued" : ""];
  return (
    <div className={classes.join(" ").trim()} role="status" aria-label={label}>
      <div className="splash-glow" />
      <div className="splash-core">
        <div className="splash-ring">
          <img className="splash-mark" src={markUrl} alt="" width={28} height={28} />
        </div>
        <img className="splash-wordmark" src={wordmarkUrl} alt="mokrel" />
        <div className="splash-bar">
          <div className="splash-bar-fill" />
        </div>
        <div className="splash-label">{label}</div>
      </div>
    </div>
  );
}
