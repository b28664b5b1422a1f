import markUrl from "../assets/mark.svg";
import wordmarkUrl from "../assets/wordmark.svg";
import "./Splash.css";

/** Address of the word mark image, also shown in the shell's title bar. */
export const WORDMARK_URL: string = wordmarkUrl;

export interface SplashProps {
  label?: string;
  inline?: boolean;
}

export function Splash({ label = "Loading…", inline = false }: SplashProps) {
  return (
    <div className={["splash", inline ? "splash-inline" : "splash-full"].join(" ")} role="status" aria-label={label}>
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
