import { useState, type CSSProperties, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { Link } from "@tanstack/react-router";
import {
  AlertTriangle,
  Copy,
  ExternalLink,
  ImageIcon,
  Keyboard,
  LayoutTemplate,
  Monitor,
  MonitorOff,
  Palette,
  SlidersHorizontal,
  Trash2,
} from "lucide-react";
import { hudUrl, type Hud } from "../../core/db/huds";
import { safeHex, type KeybindFailure } from "../../core/native/huds";
import { STUDIO_SLUG } from "../hud-studio/studio.rules";
import { failedBindsShown, formatSize, hudImageUrl, logoFilter } from "./huds.rules";
import { colorClass } from "../../ui/colorClass";
import { firstLetters } from "../../core/letters";

const FALLBACK_COLOR = "#c026d3";

export interface HudCardProps {
  hud: Hud;
  index: number;
  isNew: boolean;
  overlayOpen: boolean;
  hasColors: boolean;
  /** Binds of the open overlay that do not fire. */
  keybindFailures: readonly KeybindFailure[];
  onToggleOverlay: () => void;
  onCopy: () => void;
  onPreview: () => void;
  onEdit: (kind: "config" | "colors" | "keybinds") => void;
  onDelete: () => void;
}

function Action({
  label,
  onClick,
  children,
  className,
}: {
  label: string;
  onClick: () => void;
  children: ReactNode;
  className?: string;
}) {
  return (
    <button
      type="button"
      className={["hud-action", className].filter(Boolean).join(" ")}
      title={label}
      aria-label={label}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

/** The preview frame: preview.png, else banner.png, else only the letter and the placeholder. */
function Preview({ hud }: { hud: Hud }) {
  const base = hudUrl(hud.slug);
  const [file, setFile] = useState<"preview.png" | "banner.png" | null>("preview.png");
  return (
    <div className="hud-card-preview">
      <span className="hud-card-letter" aria-hidden="true">
        {firstLetters(hud.name, 1).toUpperCase()}
      </span>
      <ImageIcon className="hud-card-placeholder" size={26} aria-hidden="true" />
      {file && (
        <img
          key={file}
          className="hud-card-image"
          src={hudImageUrl(base, file, hud.updatedAt)}
          alt=""
          onError={() => setFile(file === "preview.png" ? "banner.png" : null)}
        />
      )}
    </div>
  );
}

function failedBindsText(t: TFunction<"huds">, failures: readonly KeybindFailure[]) {
  const { binds, more } = failedBindsShown(failures);
  return more > 0 ? t("card.keybindsFailedMore", { binds, count: more }) : t("card.keybindsFailed", { binds });
}

export function HudCard({
  hud,
  index,
  isNew,
  overlayOpen,
  hasColors,
  keybindFailures,
  onToggleOverlay,
  onCopy,
  onPreview,
  onEdit,
  onDelete,
}: HudCardProps) {
  const { t, i18n } = useTranslation("huds");
  const { t: tc } = useTranslation("common");
  const [logoOk, setLogoOk] = useState(true);
  // Manifest colours reach CSS only once they read as #rrggbb.
  const color = safeHex(hud.primaryColor) ?? FALLBACK_COLOR;
  const style: CSSProperties = { animationDelay: `${index * 30}ms` };

  return (
    <article
      className={["hud-card", isNew && "is-new", colorClass(color, "--hud-color")].filter(Boolean).join(" ")}
      style={style}
      data-slug={hud.slug}
    >
      <Preview hud={hud} />
      <div className="hud-card-info">
        <div className="hud-card-logo">
          {logoOk && (
            <img
              src={hudImageUrl(hudUrl(hud.slug), "thumb.png", hud.updatedAt)}
              alt=""
              style={{ filter: logoFilter(color) }}
              onError={() => setLogoOk(false)}
            />
          )}
        </div>
        <div className="hud-card-text">
          <div className="hud-card-name" title={hud.name}>
            {hud.name}
          </div>
          <div className="hud-card-meta">
            {hud.version ? `v${hud.version} · ` : ""}
            {formatSize(hud.size, i18n.language, (u) => tc(`units.${u}`))}
          </div>
        </div>
      </div>
      {hud.description && <p className="hud-card-desc">{hud.description}</p>}
      {keybindFailures.length > 0 && (
        <button type="button" className="hud-card-keybinds-failed" role="alert" onClick={() => onEdit("keybinds")}>
          <AlertTriangle size={12} aria-hidden="true" />
          <span>{failedBindsText(t, keybindFailures)}</span>
        </button>
      )}
      <div className="hud-card-divider" />
      <div className="hud-card-actions">
        {overlayOpen ? (
          <Action label={t("actions.closeOverlay")} onClick={onToggleOverlay} className="is-on">
            <MonitorOff size={14} />
          </Action>
        ) : (
          <Action label={t("actions.openOverlay")} onClick={onToggleOverlay}>
            <Monitor size={14} />
          </Action>
        )}
        <Action label={t("actions.copyUrl")} onClick={onCopy}>
          <Copy size={14} />
        </Action>
        <Action label={t("actions.preview")} onClick={onPreview}>
          <ExternalLink size={14} />
        </Action>
        <Action label={t("actions.configure")} onClick={() => onEdit("config")}>
          <SlidersHorizontal size={14} />
        </Action>
        {hasColors && (
          <Action label={t("actions.colors")} onClick={() => onEdit("colors")}>
            <Palette size={14} />
          </Action>
        )}
        {hud.slug === STUDIO_SLUG && (
          <Link
            to="/hud-studio"
            className="hud-action is-studio"
            title={t("actions.studio")}
            aria-label={t("actions.studio")}
          >
            <LayoutTemplate size={14} />
          </Link>
        )}
        <Action label={t("actions.keybinds")} onClick={() => onEdit("keybinds")}>
          <Keyboard size={14} />
        </Action>
        <Action label={t("actions.delete")} onClick={onDelete} className="is-danger">
          <Trash2 size={14} />
        </Action>
      </div>
    </article>
  );
}
