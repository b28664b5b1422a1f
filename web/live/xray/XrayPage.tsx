// The x-ray screen: side colours (manual or from a HUD) and coloured smokes, applied in the game
// by the sidecar through the mirv bridge.
import { useEffect, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { AlertCircle, Lock, Palette } from "lucide-react";
import { ColorPicker } from "../../ui/ColorPicker";
import { Select } from "../../ui/Select";
import { trackEvent } from "../../core/analytics";
import { listHuds } from "../../core/db/huds";
import { readHudColors } from "../../core/native/huds";
import { useSidecarStatus } from "../../core/sidecarHealth";
import { queryKeys } from "../../core/query/keys";
import { readStored, writeStored } from "../panel/storage";
import { saidFailure, useSay, type Said } from "../../core/failures";
import { useAlive, useThrottledChange } from "../panel/usePanel";
import { sidecarPoll, useSidecarChange } from "../panel/sidecarQuery";
import {
  ErrorLine,
  FeaturePage,
  FirstReadLine,
  Hero,
  HeroButton,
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
  const [error, setError] = useState<Said | null>(null);
  const [huds, setHuds] = useState<ColorHud[]>([]);
  const handing = useRef(false);
  const used = useRef(false);

  useEffect(() => {
    colorHuds().then(
      (list) => alive.current && setHuds(list),
      () => {},
    );
  }, [alive]);

  const settingsKey = queryKeys.sidecar.of("xray", "settings");
  const [handedOver, setHandedOver] = useState(false);
  // The copy kept from the last session goes to the sidecar once per opening, before the first
  // read; it is not the operator's change, so nothing is stored from it.
  const { mutateAsync: handOver } = useSidecarChange(settingsKey, putXraySettings, { reply: "shows" });
  useEffect(() => {
    if (handing.current) return;
    handing.current = true;
    const copy = readCopy(readStored(XRAY_COPY_KEY));
    if (!copy) return setHandedOver(true);
    handOver(copy)
      .catch(() => {})
      .finally(() => setHandedOver(true));
  }, [handOver]);

  // A failed poll leaves what is shown; the next one asks again.
  const settingsRead = useQuery({
    ...sidecarPoll("xray", "settings", getXraySettings, XRAY_POLL_MS),
    enabled: handedOver,
  });
  const settings = settingsRead.data ?? null;
  // The bridge's state comes from the page's one watch of the sidecar's status.
  const bridge = useSidecarStatus()?.mirv.connected === true;

  const change = useSidecarChange(settingsKey, putXraySettings, {
    reply: "shows",
    taken: (reply) => writeStored(XRAY_COPY_KEY, copyOf(reply)),
  });

  const update = async (patch: Partial<XraySettings>) => {
    setError(null);
    if (!used.current) {
      used.current = true;
      trackEvent("xray_used");
    }
    try {
      await change.mutateAsync(patch);
    } catch (e) {
      if (alive.current) setError(saidFailure(e));
    }
  };
  const colors = useThrottledChange<Colors>((patch) => update(patch));

  if (!settings) {
    return (
      <FeaturePage title={t("title")} subtitle={t("subtitle")} className="xray">
        <FirstReadLine text={t("loading")} error={settingsRead.failureReason} />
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
