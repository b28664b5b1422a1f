// The x-ray screen: side colours (manual or from a HUD) and coloured smokes, applied in the game
// by the sidecar through the mirv bridge.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { AlertCircle, Lock, Palette } from "lucide-react";
import { ColorPicker } from "../../ui/ColorPicker";
import { Select } from "../../ui/Select";
import { trackEvent } from "../../core/analytics";
import { listHuds } from "../../core/db/huds";
import { readHudColors } from "../../core/native/huds";
import { getSidecarStatus } from "../../core/sidecar";
import { createReplyGate } from "../panel/latestReply";
import { readStored, writeStored } from "../panel/storage";
import { saidFailure, useSay, type Said } from "../../core/failures";
import { useAlive, useEvery, useThrottledChange } from "../panel/usePanel";
import {
  ErrorLine,
  FeaturePage,
  Hero,
  HeroButton,
  LoadingLine,
  PillToggle,
  Row,
  Section,
  StatePill,
} from "../panel/Panel";
import {
  copyOf,
  followPatch,
  manualPatch,
  readCopy,
  XRAY_COPY_KEY,
  xrayView,
  type ColorHud,
  type XraySettings,
} from "./xray.rules";
import { getXraySettings, putXraySettings } from "./xrayClient";
import "./xray.css";

export const XRAY_POLL_MS = 2000;

type Colors = { ctColor?: string; tColor?: string };

async function colorHuds(): Promise<ColorHud[]> {
  const huds = await listHuds();
  const defs = await Promise.all(huds.map((h) => readHudColors(h.slug)));
  return huds.filter((_, i) => defs[i] !== null).map((h) => ({ slug: h.slug, name: h.name }));
}

export function XrayPage() {
  const { t } = useTranslation("xray");
  const say = useSay();
  const alive = useAlive();
  const [gate] = useState(createReplyGate);
  const [settings, setSettings] = useState<XraySettings | null>(null);
  const [bridge, setBridge] = useState(false);
  const [error, setError] = useState<Said | null>(null);
  const [huds, setHuds] = useState<ColorHud[]>([]);
  const handedOver = useRef(false);
  const used = useRef(false);

  useEffect(() => {
    colorHuds().then(
      (list) => alive.current && setHuds(list),
      () => {},
    );
  }, [alive]);

  const poll = async () => {
    if (!handedOver.current) {
      handedOver.current = true;
      const copy = readCopy(readStored(XRAY_COPY_KEY));
      if (copy) {
        const ticket = gate.write();
        try {
          const reply = await putXraySettings(copy);
          if (!alive.current) return;
          if (gate.accept(ticket)) setSettings(reply);
        } catch {
          return;
        }
      }
    }
    const ticket = gate.read();
    try {
      const [s, status] = await Promise.all([getXraySettings(), getSidecarStatus()]);
      if (!alive.current) return;
      if (gate.accept(ticket)) setSettings(s);
      setBridge(status?.mirv?.connected === true);
    } catch {
      /* the shown state stays */
    }
  };
  useEvery(() => void poll(), XRAY_POLL_MS);

  const update = async (patch: Partial<XraySettings>) => {
    setError(null);
    if (!used.current) {
      used.current = true;
      trackEvent("xray_used");
    }
    const ticket = gate.write();
    try {
      const reply = await putXraySettings(patch);
      if (!alive.current || !gate.accept(ticket)) return;
      setSettings(reply);
      writeStored(XRAY_COPY_KEY, copyOf(reply));
    } catch (e) {
      if (alive.current) setError(saidFailure(e));
    }
  };
  const colors = useThrottledChange<Colors>((patch) => update(patch));

  if (!settings) {
    return (
      <FeaturePage title={t("title")} subtitle={t("subtitle")} className="xray">
        <LoadingLine text={t("loading")} />
      </FeaturePage>
    );
  }

  const on = settings.enabled === true;
  const view = xrayView(settings, huds);
  const followDisabled = !view.following && huds.length === 0;

  const colorRow = (side: "ct" | "t") => {
    const member = side === "ct" ? "ctColor" : "tColor";
    const label = side === "ct" ? t("colors.ct") : t("colors.t");
    if (view.locked) {
      const shown = side === "ct" ? view.ct : view.t;
      return (
        <Row
          key={side}
          label={label}
          hint={<span className="xray-from">{t("colors.fromHud", { name: view.followedName })}</span>}
        >
          <span className="color-trigger cpick-trigger xray-locked" data-testid={`xray-${side}-locked`}>
            <span className="color-swatch cpick-swatch" style={{ background: shown }} />
            <span className="color-hex cpick-value">{shown}</span>
            <Lock size={11} className="xray-lock" />
          </span>
        </Row>
      );
    }
    const current = String(settings[member] ?? "").toUpperCase();
    return (
      <Row key={side} label={label} hint={side === "ct" ? t("colors.ctHint") : t("colors.tHint")}>
        <span className="xray-picker" data-side={side}>
          <ColorPicker value={colors.draft?.[member] ?? current} onChange={(c) => colors.push({ [member]: c })} />
        </span>
        <span className="xray-hex" data-testid={`xray-${side}-hex`}>
          {current}
        </span>
      </Row>
    );
  };

  return (
    <FeaturePage title={t("title")} subtitle={t("subtitle")} className="xray">
      <Hero
        on={on}
        icon={<Palette size={22} />}
        pill={<StatePill on={on} label={on ? t("state.on") : t("state.off")} />}
        notes={on && !bridge ? <span className="xray-bridge-note">{t("state.noBridge")}</span> : null}
        desc={on ? t("hero.onDesc") : t("hero.offDesc")}
        button={
          <HeroButton
            on={on}
            icon={<Palette size={15} />}
            label={on ? t("control.disable") : t("control.enable")}
            onClick={() => void update({ enabled: !on })}
          />
        }
      />
      {error && <ErrorLine icon={<AlertCircle size={15} />}>{say(error)}</ErrorLine>}
      <Section title={t("colors.title")} hint={t("colors.hint")}>
        <Row
          label={t("colors.source")}
          hint={huds.length === 0 && !view.following ? t("colors.noHuds") : t("colors.sourceHint")}
        >
          <div className="xray-seg" role="radiogroup">
            <button
              type="button"
              role="radio"
              aria-checked={!view.following}
              className={view.following ? "" : "on"}
              onClick={() => void update(manualPatch())}
            >
              {t("colors.manual")}
            </button>
            <button
              type="button"
              role="radio"
              aria-checked={view.following}
              className={view.following ? "on" : ""}
              disabled={followDisabled}
              onClick={() => {
                const patch = followPatch(view, huds);
                if (patch) void update(patch);
              }}
            >
              {t("colors.follow")}
            </button>
          </div>
          {view.following && (
            <Select<string>
              size="sm"
              width={180}
              value={settings.followHud ?? ""}
              placeholder={t("colors.pickHud")}
              options={huds.map((h) => ({ value: h.slug, label: h.name }))}
              onChange={(slug) => void update({ followHud: slug })}
            />
          )}
        </Row>
        {view.hudMissing && <div className="xray-follow-warn">{t("colors.hudMissing")}</div>}
        {colorRow("ct")}
        {colorRow("t")}
        <Row label={t("smokes.label")} hint={t("smokes.hint")}>
          <PillToggle
            on={settings.smokes === true}
            label={settings.smokes ? t("smokes.on") : t("smokes.off")}
            testId="xray-smokes"
            onClick={() => void update({ smokes: !settings.smokes })}
          />
        </Row>
      </Section>
    </FeaturePage>
  );
}
