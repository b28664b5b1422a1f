// The set-up wizard: a connection checklist for the output program, then a summary of what the
// mode does. Each change is sent at once and shown at once; the refreshed status then shows what
// the sidecar kept, so a refused change springs back.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { reportedFailureText, saidFailure, useSay, type Said } from "../../core/failures";
import { ArrowLeft, ArrowRight, Check, CircleCheck, CircleDashed, History, Radio, TriangleAlert } from "lucide-react";
import { Button } from "../../ui/Button";
import { replaysApi, type Output, type ReplaysSettings, type ReplaysStatus } from "./replaysApi";
import {
  hostField,
  laySettings,
  modeOf,
  obsChecklistDone,
  outputOf,
  portField,
  portValue,
  stepTab,
  vmixChecklistDone,
  wholeSeconds,
  withoutMembers,
  type Mode,
} from "./replays.rules";
import { OBS_LOGO, VMIX_LOGO } from "./logos";

type Save = (change: Partial<ReplaysSettings>) => Promise<void>;

export interface ReplaysWizardProps {
  status: ReplaysStatus;
  refresh: () => Promise<void>;
  onFinish: () => void;
}

export function ReplaysWizard({ status, refresh, onFinish }: ReplaysWizardProps) {
  const { t } = useTranslation("replays");
  const say = useSay();
  const [step, setStep] = useState<"connect" | "done">("connect");
  const [pending, setPending] = useState<Partial<ReplaysSettings>>({});
  const [failure, setFailure] = useState<Said | null>(null);
  const settings = laySettings(status.settings, pending);
  const output = outputOf(settings);
  const mode = modeOf(settings);

  const save: Save = async (change) => {
    setPending((p) => ({ ...p, ...change }));
    setFailure(null);
    try {
      await replaysApi.update(change);
      await refresh();
    } catch (e) {
      setFailure(saidFailure(e));
    } finally {
      setPending((p) => withoutMembers(p, change));
    }
  };

  const finish = async () => {
    setFailure(null);
    try {
      await replaysApi.update({ setupDone: true, enabled: true });
      onFinish();
    } catch (e) {
      setFailure(saidFailure(e));
    }
  };

  const ready = output === "obs" ? obsChecklistDone(status.obs) : vmixChecklistDone(status.vmix);
  const connect = step === "connect";
  return (
    <div className="rp-wizard" data-step={step}>
      {connect ? (
        <>
          <h1 className="rp-wizard-title">
            {output === "obs" ? t("wizard.connect.titleObs") : t("wizard.connect.titleVmix")}
          </h1>
          <p className="rp-wizard-hint">
            {output === "obs" ? t("wizard.connect.hintObs") : t("wizard.connect.hintVmix")}
          </p>
          <ConnectStep key={output} status={status} settings={settings} output={output} save={save} refresh={refresh} />
        </>
      ) : (
        <DoneStep settings={settings} mode={mode} output={output} />
      )}
      <div className="rp-wizard-nav">
        {connect ? (
          <span />
        ) : (
          <Button icon={<ArrowLeft size={14} />} onClick={() => setStep("connect")}>
            {t("wizard.back")}
          </Button>
        )}
        {connect ? (
          <Button variant="primary" className="rp-next" disabled={!ready} onClick={() => setStep("done")}>
            {t("wizard.continue")}
            <ArrowRight size={14} />
          </Button>
        ) : (
          <Button variant="primary" className="rp-next" onClick={() => void finish()}>
            {t("wizard.done.go")}
            <ArrowRight size={14} />
          </Button>
        )}
      </div>
      {failure && (
        <div className="rp-warnbox rp-failure" role="alert">
          <TriangleAlert size={14} /> {say(failure)}
        </div>
      )}
    </div>
  );
}

function CheckRow({
  ok,
  title,
  text,
  controls,
  children,
  id,
}: {
  ok: boolean;
  title: string;
  text: ReactNode;
  controls?: ReactNode;
  children?: ReactNode;
  id: string;
}) {
  return (
    <div className={`rp-check${ok ? " ok" : ""}`} data-row={id}>
      <div className="rp-check-main">
        <span className="rp-check-mark">{ok ? <Check size={13} strokeWidth={3} /> : <CircleDashed size={18} />}</span>
        <div className="rp-check-text">
          <div className="rp-check-title">{title}</div>
          <div className="rp-check-sub">{text}</div>
        </div>
        {controls && <div className="rp-check-controls">{controls}</div>}
      </div>
      {children}
    </div>
  );
}

function withError(hint: string, error: string | null | undefined): ReactNode {
  return (
    <>
      {hint}
      {error ? (
        <>
          {" · "}
          <span className="rp-bad">{error}</span>
        </>
      ) : null}
    </>
  );
}

function ConnectStep({
  status,
  settings,
  output,
  save,
  refresh,
}: {
  status: ReplaysStatus;
  settings: ReplaysSettings;
  output: Output;
  save: Save;
  refresh: () => Promise<void>;
}) {
  const { t } = useTranslation("replays");
  const say = useSay();
  const [running, setRunning] = useState<"buffer" | "scene" | null>(null);
  const [actionFailure, setActionFailure] = useState<Said | null>(null);
  const [restartNotice, setRestartNotice] = useState(false);
  const { obs, vmix } = status;

  const action = async (which: "buffer" | "scene") => {
    setRunning(which);
    setActionFailure(null);
    try {
      if (which === "buffer") {
        const r = await replaysApi.obsStartBuffer();
        if (r.restartObs) setRestartNotice(true);
      } else {
        await replaysApi.obsCreateScene();
      }
      await refresh();
    } catch (e) {
      setActionFailure(saidFailure(e));
    } finally {
      setRunning(null);
    }
  };
  const rows =
    output === "obs" ? (
      <>
        <CheckRow
          id="connection"
          ok={obs.connected}
          title={t("wizard.obs.conn")}
          text={
            obs.connected
              ? t("wizard.obs.connOk", { version: obs.version ?? "" })
              : withError(t("wizard.obs.connHint"), reportedFailureText(obs.error, obs.errorCode))
          }
        >
          {!obs.connected && <ConnectionForm output="obs" settings={settings} save={save} />}
        </CheckRow>
        <CheckRow
          id="buffer"
          ok={obs.replayBuffer}
          title={t("wizard.obs.buffer")}
          text={obs.replayBuffer ? t("wizard.obs.bufferOk") : t("wizard.obs.bufferHint")}
          controls={
            !obs.replayBuffer && (
              <Button
                size="sm"
                variant="primary"
                disabled={!obs.connected || running === "buffer"}
                onClick={() => void action("buffer")}
              >
                {t("wizard.obs.turnOn")}
              </Button>
            )
          }
        />
        <CheckRow
          id="scene"
          ok={obs.sceneReady}
          title={t("wizard.obs.scene")}
          text={obs.sceneReady ? t("wizard.obs.sceneOk") : t("wizard.obs.sceneHint")}
          controls={
            !obs.sceneReady && (
              <Button
                size="sm"
                variant="primary"
                disabled={!obs.connected || running === "scene"}
                onClick={() => void action("scene")}
              >
                {t("wizard.obs.create")}
              </Button>
            )
          }
        />
      </>
    ) : (
      <>
        <CheckRow
          id="connection"
          ok={vmix.connected}
          title={settings.pcs === 2 ? t("wizard.vmix.connProduction") : t("wizard.vmix.conn")}
          text={
            vmix.connected ? (
              <>
                {t("wizard.vmix.connOk", { edition: vmix.edition ?? "", version: vmix.version ?? "" })}
                {" · "}
                <span className="rp-mono">{`${settings.vmix.host}:${settings.vmix.port}`}</span>
              </>
            ) : (
              withError(t("wizard.vmix.connHint"), reportedFailureText(vmix.error, vmix.errorCode))
            )
          }
        >
          {!vmix.connected && <ConnectionForm output="vmix" settings={settings} save={save} />}
        </CheckRow>
        <CheckRow
          id="input"
          ok={vmixChecklistDone(vmix)}
          title={t("wizard.vmix.input")}
          text={
            vmixChecklistDone(vmix) ? t("wizard.vmix.inputOk", { n: vmix.replayInput }) : t("wizard.vmix.inputHint")
          }
        />
        <CheckRow
          id="tabs"
          ok
          title={t("wizard.vmix.tabs")}
          text={t("wizard.vmix.tabsOk")}
          controls={
            <div className="rp-tabs">
              <span>{t("wizard.vmix.main")}</span>
              <TabStepper
                value={settings.vmix.mainTab}
                onStep={(n) => void save({ vmix: { ...settings.vmix, mainTab: n } })}
              />
              <span>{t("wizard.vmix.archive")}</span>
              <TabStepper
                value={settings.vmix.archiveTab}
                onStep={(n) => void save({ vmix: { ...settings.vmix, archiveTab: n } })}
              />
            </div>
          }
        />
      </>
    );

  return (
    <>
      <div className="rp-checklist">{rows}</div>
      {restartNotice && !obs.replayBuffer && <div className="rp-warnbox">{t("wizard.obs.restart")}</div>}
      {actionFailure && (
        <div className="rp-warnbox rp-action-failure" role="alert">
          <TriangleAlert size={14} /> {say(actionFailure)}
        </div>
      )}
    </>
  );
}

function TabStepper({ value, onStep }: { value: number; onStep: (n: number) => void }) {
  return (
    <span className="rp-stepper">
      <button type="button" className="rp-step" aria-label="−" onClick={() => onStep(stepTab(value, -1))}>
        −
      </button>
      <b className="rp-tab-value">{value}</b>
      <button type="button" className="rp-step" aria-label="+" onClick={() => onStep(stepTab(value, 1))}>
        +
      </button>
    </span>
  );
}

function ConnectionForm({ output, settings, save }: { output: Output; settings: ReplaysSettings; save: Save }) {
  const { t } = useTranslation("replays");
  const stored = settings[output];
  // Started from the stored connection; later polls do not overwrite what the operator types.
  const [host, setHost] = useState(stored.host);
  const [port, setPort] = useState(String(stored.port || ""));
  const [password, setPassword] = useState(stored.password);
  const [search, setSearch] = useState<
    "idle" | "running" | { found: { host: string; edition?: string; version?: string }[] | null }
  >("idle");

  const connect = () =>
    void save({ [output]: { host, port: portValue(port, stored.port), password } } as Partial<ReplaysSettings>);
  const find = async () => {
    setSearch("running");
    try {
      setSearch({ found: await replaysApi.findVmix() });
    } catch {
      setSearch({ found: [] });
    }
  };
  const use = (found: string) => {
    setHost(found);
    void save({ vmix: { ...settings.vmix, host: found } });
  };

  return (
    <div className="rp-form-wrap">
      <div className="rp-form">
        <input
          className="rp-input rp-host"
          aria-label={t("wizard.form.address")}
          placeholder={t("wizard.form.address")}
          value={host}
          onChange={(e) => setHost(hostField(e.target.value))}
        />
        <input
          className="rp-input rp-port"
          aria-label={t("wizard.form.port")}
          placeholder={t("wizard.form.port")}
          inputMode="numeric"
          value={port}
          onChange={(e) => setPort(portField(e.target.value))}
        />
        <input
          className="rp-input rp-password"
          type="password"
          placeholder={t("wizard.form.password")}
          aria-label={t("wizard.form.password")}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        <Button size="sm" variant="primary" className="rp-connect" onClick={connect}>
          {t("wizard.form.connect")}
        </Button>
        {output === "vmix" && (
          <Button size="sm" className="rp-find" disabled={search === "running"} onClick={() => void find()}>
            {search === "running" ? t("wizard.vmix.searching") : t("wizard.vmix.find")}
          </Button>
        )}
      </div>
      {output === "vmix" && typeof search === "object" && search.found !== null && (
        <div className="rp-found">
          {search.found.length === 0 ? (
            <div className="rp-found-none">{t("wizard.vmix.none")}</div>
          ) : (
            search.found.map((f, i) => (
              <button key={`${f.host}-${i}`} type="button" className="rp-found-item" onClick={() => use(f.host)}>
                <span className="rp-mono">{f.host}</span>
                <span>{f.edition ? t("wizard.vmix.named", { edition: f.edition }) : "vMix"}</span>
                <span className="rp-dim">{f.version ?? ""}</span>
                <span className="rp-use">{t("wizard.vmix.use")}</span>
              </button>
            ))
          )}
        </div>
      )}
    </div>
  );
}

function DoneStep({ settings, mode, output }: { settings: ReplaysSettings; mode: Mode; output: Output }) {
  const { t } = useTranslation("replays");
  const outputChip = (
    <span className="rp-chip" data-chip="output">
      <img src={output === "obs" ? OBS_LOGO : VMIX_LOGO} alt="" width={16} height={16} />
      {output === "obs" ? "OBS" : "vMix"}
    </span>
  );
  const lines: { text: string; limit?: boolean }[] =
    mode === "one"
      ? [
          { text: t("wizard.done.one1") },
          { text: output === "obs" ? t("wizard.done.one2Obs") : t("wizard.done.one2Vmix") },
          { text: t("wizard.done.one3"), limit: true },
        ]
      : mode === "main"
        ? [{ text: t("wizard.done.main1") }, { text: t("wizard.done.main2") }, { text: t("wizard.done.main3") }]
        : [{ text: t("wizard.done.replay1") }, { text: t("wizard.done.replay2") }, { text: t("wizard.done.replay3") }];
  return (
    <div className="rp-done">
      <div className="rp-done-mark">
        <CircleCheck size={44} />
      </div>
      <h1 className="rp-wizard-title">{t("wizard.done.title")}</h1>
      <p className="rp-wizard-hint">{t("wizard.done.hint")}</p>
      <div className="rp-chips">
        {mode === "one" && outputChip}
        {mode === "main" && (
          <>
            <span className="rp-chip">
              <Radio size={14} /> {t("wizard.done.mainRole")}
            </span>
            {outputChip}
            <span className="rp-chip">{t("wizard.done.cstv", { s: wholeSeconds(settings.cstvDelayMs) })}</span>
          </>
        )}
        {mode === "replay" && (
          <span className="rp-chip">
            <History size={14} /> {t("wizard.done.replayRole")}
          </span>
        )}
      </div>
      <ul className="rp-done-lines">
        {lines.map((l) => (
          <li key={l.text} className={l.limit ? "limit" : undefined}>
            <Check size={14} /> {l.text}
          </li>
        ))}
      </ul>
    </div>
  );
}
