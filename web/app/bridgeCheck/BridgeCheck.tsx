// A page that proves the round trip with native code: one command and the three hotkey events.
import { useEffect, useState } from "react";
import { invoke, isNative, listen } from "../platform/bridge";
import { useTranslation } from "react-i18next";
import { errStr } from "../errText";
import { alog } from "../log";
import { getAppVersion } from "../native";
import { currentLanguage } from "../i18n";
import { PageHeader } from "../ui/PageHeader";

export const HOTKEY_EVENTS = ["mokrel:toggle-swap-sides", "mokrel:replays-play", "mokrel:replays-stop"] as const;
type HotkeyEvent = (typeof HOTKEY_EVENTS)[number];

const zeroCounts = (): Record<HotkeyEvent, number> =>
  Object.fromEntries(HOTKEY_EVENTS.map((e) => [e, 0])) as Record<HotkeyEvent, number>;

export function BridgeCheck() {
  const [port, setPort] = useState<string>("…");
  const [portError, setPortError] = useState<string | null>(null);
  const [counts, setCounts] = useState(zeroCounts);
  const [ready, setReady] = useState(false);
  const [version, setVersion] = useState("");
  const { t } = useTranslation();

  useEffect(() => {
    let live = true;
    getAppVersion().then(
      (v) => {
        if (!live) return;
        setVersion(v);
        alog("boot", `mokrel app v${v}`);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    let live = true;
    invoke<number>("gsi_port").then(
      (p) => live && setPort(String(p)),
      (e) => live && setPortError(errStr(e)),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    let mounted = true;
    const stops: (() => void)[] = [];
    Promise.all(
      HOTKEY_EVENTS.map((name) =>
        listen(name, () => setCounts((c) => ({ ...c, [name]: c[name] + 1 }))).then((stop) => {
          // Unmounted before the registration finished: stop at once.
          if (mounted) stops.push(stop);
          else stop();
        }),
      ),
    ).then(
      () => mounted && setReady(true),
      () => {},
    );
    return () => {
      mounted = false;
      stops.forEach((s) => s());
    };
  }, []);

  return (
    <div className="bridge-check">
      <PageHeader title="mokrel" subtitle={isNative() ? "native bridge connected" : "native bridge unavailable"} />
      <dl style={{ padding: "18px 22px", display: "grid", gridTemplateColumns: "max-content 1fr", gap: "8px 18px" }}>
        <dt>gsi_port</dt>
        <dd style={{ margin: 0, fontFamily: "var(--font-mono)" }}>
          <span data-testid="gsi-port">{portError === null ? port : ""}</span>
          {portError !== null && <span data-testid="gsi-port-error">{portError}</span>}
        </dd>
        <dt>version</dt>
        <dd style={{ margin: 0, fontFamily: "var(--font-mono)" }} data-testid="app-version">
          {version}
        </dd>
        <dt data-testid="ui-language-label">{t("language")}</dt>
        <dd style={{ margin: 0, fontFamily: "var(--font-mono)" }} data-testid="ui-language">
          {currentLanguage()}
        </dd>
        <dt>listeners</dt>
        <dd style={{ margin: 0, fontFamily: "var(--font-mono)" }} data-testid="listeners-ready">
          {ready ? "ready" : "pending"}
        </dd>
        {HOTKEY_EVENTS.map((name) => (
          <div key={name} style={{ display: "contents" }}>
            <dt>{name}</dt>
            <dd style={{ margin: 0, fontFamily: "var(--font-mono)" }} data-testid={`hotkey-${name}`}>
              {counts[name]}
            </dd>
          </div>
        ))}
      </dl>
    </div>
  );
}
