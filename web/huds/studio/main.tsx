// The Studio HUD: draws the layout saved by HUD Studio over the game state the sidecar relays.
import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { ElementBody, placement } from "../../app/hud-studio/elements";
import { gsiView } from "../../app/hud-studio/gsiView";
import {
  CANVAS_H,
  CANVAS_W,
  previewScale,
  readStudioConfig,
  type StudioConfig,
} from "../../app/hud-studio/studio.rules";
import type { HudView } from "../../app/hud-studio/view";

const CONFIG_POLL_MS = 1500;

/** The saved layout, read again every 1.5 s so a save from the Studio shows without a reload. */
function useSavedLayout(): StudioConfig {
  const [config, setConfig] = useState(() => readStudioConfig(null));
  useEffect(() => {
    let live = true;
    let last = "";
    const read = async () => {
      try {
        const res = await fetch("./_config.json", { cache: "no-store" });
        const text = res.ok ? await res.text() : "";
        if (live && text !== last) {
          last = text;
          setConfig(readStudioConfig(text ? JSON.parse(text) : null));
        }
      } catch {
        // No saved layout yet, or a half-read file: keep what is shown.
      }
    };
    void read();
    const timer = setInterval(read, CONFIG_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);
  return config;
}

/** The latest game state from the sidecar's feed, reconnecting with back-off. */
function useGameState(): HudView | null {
  const [view, setView] = useState<HudView | null>(null);
  useEffect(() => {
    let ws: WebSocket | null = null;
    let retry = 500;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let stopped = false;
    const connect = () => {
      ws = new WebSocket(`ws://${location.host}/ws?hud=studio`);
      ws.onopen = () => (retry = 500);
      ws.onmessage = (e) => {
        try {
          const msg = JSON.parse(String(e.data));
          if (msg?.type === "state") setView(gsiView(msg.state?.raw));
        } catch {
          // A message that is not JSON is skipped.
        }
      };
      ws.onclose = () => {
        if (stopped) return;
        timer = setTimeout(connect, retry);
        retry = Math.min(retry * 2, 8000);
      };
    };
    connect();
    return () => {
      stopped = true;
      clearTimeout(timer);
      ws?.close();
    };
  }, []);
  return view;
}

function useWindowScale(): number {
  const [scale, setScale] = useState(() => previewScale(innerWidth, innerHeight));
  useEffect(() => {
    const onResize = () => setScale(previewScale(innerWidth, innerHeight));
    addEventListener("resize", onResize);
    return () => removeEventListener("resize", onResize);
  }, []);
  return scale;
}

function StudioHud() {
  const config = useSavedLayout();
  const view = useGameState();
  const scale = useWindowScale();
  return (
    <div
      id="studio-hud"
      data-layout={JSON.stringify(config.elements.map((e) => [e.type, e.styleId, e.visible, e.x, e.y]))}
      data-live={view ? "yes" : "no"}
      style={{
        position: "absolute",
        left: 0,
        top: 0,
        width: CANVAS_W,
        height: CANVAS_H,
        transform: `scale(${scale})`,
        transformOrigin: "top left",
      }}
    >
      {view &&
        config.elements.map((e) =>
          e.visible ? (
            <div key={e.type} style={placement(e)} data-element={e.type} data-style={e.styleId}>
              <ElementBody element={e} view={view} theme={config.theme} />
            </div>
          ) : null,
        )}
    </div>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <StudioHud />
  </StrictMode>,
);
