// One input of a HUD's settings panel, by its type.
import { useRef, type ChangeEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Plus, Upload, X } from "lucide-react";
import { triggerHudAction } from "../../core/db/huds";
import { deleteHudMedia, uploadHudMedia } from "../../core/native/huds";
import { saidFailure } from "../../core/failures";
import { useToast } from "../../ui/toast";
import { ColorPicker } from "../../ui/ColorPicker";
import { Select } from "../../ui/Select";
import { useTypedDraft } from "../../ui/useTypedDraft";
import { mediaExt, mediaUrl, panelNumber } from "./huds.rules";

export interface PanelInputDef {
  name: string;
  label?: string;
  type: string;
  default?: unknown;
  placeholder?: string;
  min?: number;
  max?: number;
  step?: number;
  options?: { value: unknown; label: string }[];
  accept?: string[];
  values?: { name: string; label: string }[];
}

const DEFAULT_ACCEPT = [".png", ".jpg", ".jpeg", ".webp", ".gif", ".avif"];
const DEFAULT_MAX_IMAGES = 12;
const INLINE_TYPES = new Set(["number", "color", "toggle", "select"]);

async function upload(slug: string, file: File): Promise<string> {
  return uploadHudMedia(slug, file, mediaExt(file.name));
}

/** A number field that stores what is typed, held to the panel's min and max; emptied stores null. */
function NumberField({ def, value, onChange }: { def: PanelInputDef; value: unknown; onChange: (v: unknown) => void }) {
  const { field } = useTypedDraft(typeof value === "number" ? String(value) : "", (typed) => {
    if (typed.trim() === "") return value === null ? undefined : onChange(null);
    const n = panelNumber(typed, def.min, def.max);
    if (n !== null && n !== value) onChange(n);
  });
  return (
    <input
      {...field}
      className="editor-input hud-panel-number"
      type="number"
      inputMode="decimal"
      placeholder={def.placeholder}
      min={def.min}
      max={def.max}
      step={def.step}
    />
  );
}

function ImageInput({
  slug,
  def,
  value,
  onChange,
}: {
  slug: string;
  def: PanelInputDef;
  value: unknown;
  onChange: (v: unknown) => void;
}) {
  const { t } = useTranslation("huds");
  const toast = useToast();
  const current = typeof value === "string" ? value : "";
  const choose = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    try {
      onChange(await upload(slug, file));
    } catch (err) {
      toast(saidFailure(err), "bad");
    }
  };
  if (current) {
    return (
      <div className="hud-media">
        <img className="hud-media-thumb" src={mediaUrl(current)} alt="" />
        <button
          type="button"
          className="hud-media-remove"
          aria-label={t("config.remove")}
          title={t("config.remove")}
          onClick={() => {
            deleteHudMedia(slug, current).catch(() => {});
            onChange("");
          }}
        >
          <X size={12} />
        </button>
      </div>
    );
  }
  return (
    <label className="hud-media-add">
      <Upload size={13} />
      {t("config.upload")}
      <input type="file" hidden accept={(def.accept ?? DEFAULT_ACCEPT).join(",")} onChange={(e) => void choose(e)} />
    </label>
  );
}

function ImagesInput({
  slug,
  def,
  value,
  onChange,
}: {
  slug: string;
  def: PanelInputDef;
  value: unknown;
  onChange: (v: unknown) => void;
}) {
  const { t } = useTranslation("huds");
  const list = Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
  const max = typeof def.max === "number" ? def.max : DEFAULT_MAX_IMAGES;
  const listRef = useRef(list);
  listRef.current = list;
  const choose = async (e: ChangeEvent<HTMLInputElement>) => {
    const files = [...(e.target.files ?? [])];
    e.target.value = "";
    const next = [...listRef.current];
    for (const file of files) {
      if (next.length >= max) break;
      try {
        next.push(await upload(slug, file));
      } catch {
        // A file that cannot be stored is skipped.
      }
    }
    onChange(next);
  };
  return (
    <div className="hud-media-list">
      {list.map((v, i) => (
        <div className="hud-media" key={`${v}-${i}`}>
          <img className="hud-media-thumb" src={mediaUrl(v)} alt="" />
          <button
            type="button"
            className="hud-media-remove"
            aria-label={t("config.remove")}
            title={t("config.remove")}
            onClick={() => {
              deleteHudMedia(slug, v).catch(() => {});
              onChange(list.filter((_, j) => j !== i));
            }}
          >
            <X size={12} />
          </button>
        </div>
      ))}
      {list.length < max && (
        <label className="hud-media-add">
          <Plus size={13} />
          {t("config.add")}
          <input
            type="file"
            hidden
            multiple
            accept={(def.accept ?? DEFAULT_ACCEPT).join(",")}
            onChange={(e) => void choose(e)}
          />
        </label>
      )}
    </div>
  );
}

export interface PanelInputProps {
  slug: string;
  def: PanelInputDef;
  value: unknown;
  onChange: (value: unknown) => void;
}

export function PanelInput({ slug, def, value, onChange }: PanelInputProps) {
  const { t } = useTranslation("huds");
  let control: ReactNode;
  switch (def.type) {
    case "text":
      control = (
        <input
          className="editor-input"
          type="text"
          value={typeof value === "string" || typeof value === "number" ? String(value) : ""}
          placeholder={def.placeholder}
          onChange={(e) => onChange(e.target.value)}
        />
      );
      break;
    case "number":
      control = <NumberField def={def} value={value} onChange={onChange} />;
      break;
    case "toggle":
      control = (
        <button
          type="button"
          role="switch"
          aria-checked={value === true}
          className={["hud-switch", value === true && "on"].filter(Boolean).join(" ")}
          onClick={() => onChange(!(value === true))}
        >
          <span className="hud-switch-dot" />
        </button>
      );
      break;
    case "color":
      control = <ColorPicker value={typeof value === "string" && value ? value : "#c026d3"} onChange={onChange} />;
      break;
    case "select":
      control = (
        <Select
          value={value as unknown}
          onChange={onChange}
          options={(def.options ?? []).map((o) => ({ value: o.value, label: String(o.label) }))}
          width={200}
          placeholder=""
        />
      );
      break;
    case "image":
      control = <ImageInput slug={slug} def={def} value={value} onChange={onChange} />;
      break;
    case "images":
      control = <ImagesInput slug={slug} def={def} value={value} onChange={onChange} />;
      break;
    case "action":
      control =
        def.values && def.values.length > 0 ? (
          <div className="hud-panel-actions">
            {def.values.map((v) => (
              <button
                key={v.name}
                type="button"
                className="mokbtn default sm"
                onClick={() => void triggerHudAction(slug, def.name, v.name).catch(() => {})}
              >
                {String(v.label)}
              </button>
            ))}
          </div>
        ) : (
          <span className="hud-panel-note">{t("config.actionNoValues")}</span>
        );
      break;
    default:
      control = <span className="hud-panel-note">{t("config.unsupported", { type: String(def.type) })}</span>;
  }
  const label = def.label ?? def.name;
  const inline = INLINE_TYPES.has(def.type);
  return (
    <div className={["hud-panel-input", inline ? "is-inline" : "is-block"].join(" ")} data-input={def.name}>
      {(inline || label) && <span className="hud-panel-label">{String(label ?? "")}</span>}
      {control}
    </div>
  );
}
