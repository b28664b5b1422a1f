// The cinematics screen: switch the sidecar's cinematics and its two modes, watch what plays, and
// install the per-map packs from the account service's catalogue.
import { useEffect, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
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
import { queryKeys } from "../../core/query/keys";
import { useAlive } from "../panel/usePanel";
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
import { reportedFailureText, saidFailure, saidText, useSay, type Said } from "../../core/failures";
import { earlyLine, inRoundLine, nowLine, packRows, type Phrase, type PackRow } from "./cinematics.rules";
import "./cinematics.css";

export const CINEMATICS_POLL_MS = 1000;
const STATUS_KEY = queryKeys.sidecar.of("cinematics", "status");

type Toggle = "enabled" | "early" | "inRound";

export function CinematicsPage() {
  const { t } = useTranslation("cinematics");
  // A key without a text (a reason this screen does not know) is said by its generic sentence.
  const phrase = (p: Phrase) => String(t((p.otherwise ? [p.key, p.otherwise] : p.key) as never, p.vars as never));
  const say = useSay();
  const alive = useAlive();
  const qc = useQueryClient();
  const [pushed, setPushed] = useState(false);
  const [catalogue, setCatalogue] = useState<CinematicsPack[] | null>(null);
  const [installing, setInstalling] = useState<string | null>(null);
  const [installError, setInstallError] = useState<Said | null>(null);
  const [writeError, setWriteError] = useState<Said | null>(null);
  const started = useRef(false);

  // The game's folder goes to the sidecar on opening; the status is read again once it has.
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void pushCs2Dir()
      .catch(() => {})
      .finally(() => {
        setPushed(true);
        void qc.invalidateQueries({ queryKey: STATUS_KEY });
      });
    listCinematicsPacks().then(
      (list) => alive.current && setCatalogue(Array.isArray(list) ? list : []),
      () => alive.current && setCatalogue([]),
    );
  }, [alive, qc]);
  // A failed poll leaves what is shown; the next one asks again.
  const statusRead = useQuery(sidecarPoll("cinematics", "status", getCinematicsStatus, CINEMATICS_POLL_MS));
  const status = statusRead.data ?? null;

  const change = useSidecarChange(STATUS_KEY, putCinematicsSettings, { reply: "refetch" });
  const flip = async (member: Toggle, current: boolean) => {
    setWriteError(null);
    try {
      await change.mutateAsync({ [member]: !current });
    } catch (e) {
      if (alive.current) setWriteError(saidFailure(e));
    }
  };

  const install = async (row: PackRow) => {
    if (!row.entry || installing) return;
    setInstalling(row.map);
    setInstallError(null);
    try {
      await installCinematicsPack(row.entry);
      await qc.invalidateQueries({ queryKey: STATUS_KEY });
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
        <FirstReadLine text={t("loading")} error={statusRead.failureReason} />
      </FeaturePage>
    );
  }

  const st = status.settings ?? {};
  const on = st.enabled === true;
  const early = st.early === true;
  const inRound = st.inRound === true;
  const noCs2 = !st.cs2Dir;
  // Said only once the folder has been handed over: a status read before may not know it yet.
  const sayNoCs2 = noCs2 && pushed;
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
      {sayNoCs2 && <ErrorLine icon={<AlertCircle size={15} />}>{t("errors.noCs2")}</ErrorLine>}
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
