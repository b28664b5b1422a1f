// The cinematics screen: switch the sidecar's cinematics and its two modes, watch what plays, and
// install the per-map packs from the account service's catalogue.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { AlertCircle, Check, Clapperboard, Download, RefreshCw } from "lucide-react";
import { Button } from "../../ui/Button";
import {
  getCinematicsStatus,
  installCinematicsPack,
  listCinematicsPacks,
  pushCs2Dir,
  putCinematicsSettings,
  type CinematicsPack,
} from "../../core/cinematics";
import { createReplyGate } from "../panel/latestReply";
import { useAlive, useEvery } from "../panel/usePanel";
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
import { reportedFailureText, saidFailure, saidText, useSay, type Said } from "../../core/failures";
import {
  earlyLine,
  inRoundLine,
  nowLine,
  packRows,
  type CineStatus,
  type Phrase,
  type PackRow,
} from "./cinematics.rules";
import "./cinematics.css";

export const CINEMATICS_POLL_MS = 1000;

type Toggle = "enabled" | "early" | "inRound";

export function CinematicsPage() {
  const { t } = useTranslation("cinematics");
  // A key without a text (a reason this screen does not know) is said by its generic sentence.
  const phrase = (p: Phrase) => String(t((p.otherwise ? [p.key, p.otherwise] : p.key) as never, p.vars as never));
  const say = useSay();
  const alive = useAlive();
  const [gate] = useState(createReplyGate);
  const [status, setStatus] = useState<CineStatus | null>(null);
  const [catalogue, setCatalogue] = useState<CinematicsPack[] | null>(null);
  const [installing, setInstalling] = useState<string | null>(null);
  const [installError, setInstallError] = useState<Said | null>(null);
  const [writeError, setWriteError] = useState<Said | null>(null);
  const started = useRef(false);

  const read = useCallback(async () => {
    const ticket = gate.read();
    try {
      const s = (await getCinematicsStatus()) as CineStatus;
      if (alive.current && gate.accept(ticket)) setStatus(s);
    } catch {
      /* the last status stays */
    }
  }, [alive, gate]);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void pushCs2Dir()
      .catch(() => {})
      .finally(() => void read());
    listCinematicsPacks().then(
      (list) => alive.current && setCatalogue(Array.isArray(list) ? list : []),
      () => alive.current && setCatalogue([]),
    );
  }, [alive, read]);
  useEvery(() => void read(), CINEMATICS_POLL_MS, false);

  const flip = async (member: Toggle, current: boolean) => {
    setWriteError(null);
    gate.write();
    try {
      await putCinematicsSettings({ [member]: !current });
    } catch (e) {
      if (alive.current) setWriteError(saidFailure(e));
      return;
    }
    await read();
  };

  const install = async (row: PackRow) => {
    if (!row.entry || installing) return;
    setInstalling(row.map);
    setInstallError(null);
    try {
      await installCinematicsPack(row.entry);
      await read();
    } catch (e) {
      if (alive.current)
        setInstallError(saidText("cinematics", "errors.install", { map: row.name, error: saidFailure(e) }));
    } finally {
      if (alive.current) setInstalling(null);
    }
  };

  if (!status) {
    return (
      <FeaturePage title={t("title")} subtitle={t("subtitle")} className="cine">
        <LoadingLine text={t("loading")} />
      </FeaturePage>
    );
  }

  const st = status.settings ?? {};
  const on = st.enabled === true;
  const early = st.early === true;
  const inRound = st.inRound === true;
  const noCs2 = !st.cs2Dir;
  const rows = catalogue ? packRows(catalogue, status) : [];

  return (
    <FeaturePage title={t("title")} subtitle={t("subtitle")} className="cine">
      <Hero
        on={on}
        icon={<Clapperboard size={22} />}
        pill={<StatePill on={on} label={on ? t("state.on") : t("state.off")} />}
        notes={
          on ? (
            <span className="cine-now" data-testid="cine-now">
              {phrase(nowLine(status, Date.now()))}
            </span>
          ) : null
        }
        desc={t("hero.desc")}
        button={
          <HeroButton
            on={on}
            icon={<Clapperboard size={15} />}
            label={on ? t("control.disable") : t("control.enable")}
            onClick={() => void flip("enabled", on)}
          />
        }
      />
      {status.early && (
        <Section title={t("early.title")} hint={t("early.hint")}>
          <Row label={t("early.label")} hint={phrase(earlyLine(status))}>
            <PillToggle
              on={early}
              label={early ? t("state.on") : t("state.off")}
              testId="cine-early"
              onClick={() => void flip("early", early)}
            />
          </Row>
        </Section>
      )}
      <Section title={t("inRound.title")} hint={t("inRound.hint")}>
        <Row label={t("inRound.label")} hint={phrase(inRoundLine(status))}>
          <PillToggle
            on={inRound}
            label={inRound ? t("state.on") : t("state.off")}
            testId="cine-inround"
            onClick={() => void flip("inRound", inRound)}
          />
        </Row>
      </Section>
      {noCs2 && <ErrorLine icon={<AlertCircle size={15} />}>{t("errors.noCs2")}</ErrorLine>}
      {on && status.error && (
        <ErrorLine icon={<AlertCircle size={15} />}>{reportedFailureText(status.error, status.errorCode)}</ErrorLine>
      )}
      {writeError && <ErrorLine icon={<AlertCircle size={15} />}>{say(writeError)}</ErrorLine>}
      {installError && (
        <ErrorLine icon={<AlertCircle size={15} />} testId="cine-install-error">
          {say(installError)}
        </ErrorLine>
      )}
      <Section title={t("packs.title")} hint={t("packs.hint")}>
        {catalogue === null && <Row label={t("loading")} />}
        {rows.map((row) => {
          const count = t("packs.count", { t: row.t, ct: row.ct });
          const origin = row.installed
            ? row.installed.manual
              ? t("packs.manual")
              : t("packs.version", { v: row.installed.version ?? "?" })
            : null;
          return (
            <Row
              key={row.map}
              className="cine-pack"
              hint={origin ? `${count} · ${origin}` : count}
              label={
                <span data-map={row.map}>
                  {row.name}
                  {row.current && <span className="cine-current">{t("packs.current")}</span>}
                </span>
              }
            >
              {row.control === "installed" && (
                <span className="cine-ok">
                  <Check size={14} />
                  {t("packs.installed")}
                </span>
              )}
              {(row.control === "update" || row.control === "install") && (
                <Button
                  size="sm"
                  variant={row.control === "update" ? "default" : "primary"}
                  data-map={row.map}
                  icon={row.control === "update" ? <RefreshCw size={12} /> : <Download size={12} />}
                  disabled={installing !== null || noCs2}
                  onClick={() => void install(row)}
                >
                  {installing === row.map
                    ? t("packs.installing")
                    : row.control === "update"
                      ? t("packs.update")
                      : t("packs.install")}
                </Button>
              )}
            </Row>
          );
        })}
      </Section>
    </FeaturePage>
  );
}
