// The Studio HUD's four elements in their styles, drawn in canvas px. Shared by the Studio's
// preview and the Studio HUD page; every text is React text, every colour a checked "#rrggbb".
import type { CSSProperties, ReactNode } from "react";
import { panelBackground, radarDot, type StudioElement, type StudioTheme } from "./studio.rules";
import { observedPlayer, type HudView, type Side, type ViewPlayer } from "./view";

const WHITE = "#fff";

export function panelStyle(theme: StudioTheme): CSSProperties {
  return {
    background: panelBackground(theme),
    borderRadius: theme.radius,
    color: theme.textColor,
    fontFamily: `"${theme.font}", sans-serif`,
    textTransform: theme.uppercase ? "uppercase" : undefined,
  };
}

const sideColor = (theme: StudioTheme, side: Side) => (side === "CT" ? theme.ctColor : theme.tColor);
const col = (extra: CSSProperties = {}): CSSProperties => ({
  display: "flex",
  flexDirection: "column",
  alignItems: "center",
  justifyContent: "center",
  ...extra,
});
const kad = (pl: ViewPlayer) => `${pl.kills} / ${pl.assists} / ${pl.deaths}`;

function LucidBar({ view, theme }: { view: HudView; theme: StudioTheme }) {
  const panel = panelStyle(theme);
  const side = (team: { name: string; score: number }, color: string) => (
    <div style={{ ...panel, ...col({ width: 115, height: 75 }) }}>
      <div style={{ fontSize: 34, fontWeight: 800, color: WHITE, lineHeight: 1 }}>{team.score}</div>
      <div style={{ fontSize: 13, fontWeight: 800, color, whiteSpace: "nowrap" }}>{team.name}</div>
    </div>
  );
  return (
    <div style={{ display: "flex", gap: theme.gap }}>
      {side(view.ct, theme.ctColor)}
      <div style={{ ...panel, ...col({ width: 130, height: 75 }) }}>
        <div style={{ fontSize: 24, fontWeight: 800, color: WHITE }}>{view.clock}</div>
        <div style={{ fontSize: 12, opacity: 0.6 }}>Round {view.round}</div>
      </div>
      {side(view.t, theme.tColor)}
    </div>
  );
}

function HorusBar({ view, theme }: { view: HudView; theme: StudioTheme }) {
  const half = (team: { name: string; score: number }, color: string, mirrored: boolean) => (
    <div
      style={{
        width: 240,
        height: 70,
        background: theme.panelBg,
        display: "flex",
        alignItems: "center",
        gap: 12,
        padding: "0 16px",
        boxSizing: "border-box",
        flexDirection: mirrored ? "row-reverse" : "row",
        backgroundImage: `linear-gradient(${mirrored ? "to left" : "to right"}, ${color}aa, transparent 70%)`,
      }}
    >
      <span style={{ fontSize: 36, fontWeight: 900, color: WHITE }}>{team.score}</span>
      <span style={{ fontSize: 18, fontWeight: 800, color: WHITE, textTransform: "uppercase", whiteSpace: "nowrap" }}>
        {team.name}
      </span>
    </div>
  );
  return (
    <div style={{ width: 480, fontFamily: `"${theme.font}", sans-serif` }}>
      <div
        style={{
          height: 22,
          background: theme.accent,
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          fontSize: 11,
          fontWeight: 700,
          textTransform: "uppercase",
          letterSpacing: 1,
          color: WHITE,
        }}
      >
        Round {view.round} · {view.clock}
      </div>
      <div style={{ display: "flex" }}>
        {half(view.ct, theme.ctColor, false)}
        {half(view.t, theme.tColor, true)}
      </div>
    </div>
  );
}

function HydraBar({ view, theme }: { view: HudView; theme: StudioTheme }) {
  const team = (t: { name: string; score: number }, color: string) => (
    <div style={col({ padding: "0 14px" })}>
      <div style={{ fontSize: 32, fontWeight: 800, color, lineHeight: 1 }}>{t.score}</div>
      <div style={{ fontSize: 13, fontWeight: 700, color: WHITE, textTransform: "uppercase", whiteSpace: "nowrap" }}>
        {t.name}
      </div>
    </div>
  );
  const divider = <div style={{ width: 1, height: 36, background: "#ffffff55" }} />;
  return (
    <div
      style={{
        ...panelStyle(theme),
        width: 424,
        height: 70,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        gap: theme.gap,
      }}
    >
      {team(view.ct, theme.ctColor)}
      {divider}
      <div style={col()}>
        <div style={{ fontSize: 20, fontWeight: 800, color: WHITE }}>{view.clock}</div>
        <div style={{ fontSize: 11, opacity: 0.6 }}>RD {view.round}</div>
      </div>
      {divider}
      {team(view.t, theme.tColor)}
    </div>
  );
}

function Players({ view, theme, styleId }: { view: HudView; theme: StudioTheme; styleId: string }) {
  const panel = panelStyle(theme);
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: theme.gap }}>
      {view.players
        .filter((pl) => pl.side === "T")
        .map((pl) => {
          const color = sideColor(theme, pl.side);
          return (
            <div
              key={pl.steamId}
              style={{
                ...panel,
                width: 240,
                boxSizing: "border-box",
                display: "flex",
                alignItems: "center",
                gap: theme.gap,
                padding: `${theme.gap / 1.5}px ${theme.gap}px`,
                borderLeft: `3px solid ${color}`,
                opacity: pl.health <= 0 ? 0.45 : 1,
              }}
            >
              <span
                style={{
                  flex: 1,
                  minWidth: 0,
                  fontSize: 14,
                  fontWeight: 700,
                  overflow: "hidden",
                  whiteSpace: "nowrap",
                }}
              >
                {pl.name}
              </span>
              {styleId !== "hydra" && (
                <span style={{ fontSize: 12, opacity: 0.6, fontVariantNumeric: "tabular-nums" }}>{kad(pl)}</span>
              )}
              <span style={{ width: 54, height: 8, background: "#000", borderRadius: 3, overflow: "hidden" }}>
                <span
                  style={{
                    display: "block",
                    height: "100%",
                    width: `${Math.max(0, Math.min(100, pl.health))}%`,
                    background: color,
                  }}
                />
              </span>
              <span style={{ width: 26, fontSize: 12, textAlign: "right" }}>{pl.health}</span>
            </div>
          );
        })}
    </div>
  );
}

function Observed({ view, theme, styleId }: { view: HudView; theme: StudioTheme; styleId: string }) {
  const pl = observedPlayer(view);
  if (!pl) return null;
  return (
    <div
      style={{
        ...panelStyle(theme),
        width: styleId === "lucid" ? 420 : 320,
        boxSizing: "border-box",
        padding: 1.5 * theme.gap,
        borderBottom: `3px solid ${sideColor(theme, pl.side)}`,
      }}
    >
      <div style={{ display: "flex", alignItems: "baseline", justifyContent: "space-between" }}>
        <span style={{ fontSize: 22, fontWeight: 800 }}>{pl.name}</span>
        <span style={{ fontSize: 14, fontWeight: 700, color: theme.accent }}>ADR {pl.adr}</span>
      </div>
      <div style={{ display: "flex", gap: 2 * theme.gap, marginTop: theme.gap, fontSize: 13, opacity: 0.85 }}>
        <span>HP {pl.health}</span>
        <span>{pl.weapon}</span>
        <span>{kad(pl)}</span>
        {pl.grenades.length > 0 && <span style={{ opacity: 0.7 }}>{pl.grenades.join(" ")}</span>}
      </div>
    </div>
  );
}

function Radar({ view, theme }: { view: HudView; theme: StudioTheme }) {
  return (
    <div style={{ ...panelStyle(theme), width: 300, height: 300, position: "relative" }}>
      <div
        style={{ position: "absolute", inset: 16, border: `1px solid ${theme.accent}55`, borderRadius: theme.radius }}
      />
      {view.players.map((pl, i) => {
        const at = radarDot(i, pl.side);
        return (
          <span
            key={pl.steamId}
            data-dot={pl.steamId}
            style={{
              position: "absolute",
              left: at.left,
              top: at.top,
              width: 12,
              height: 12,
              borderRadius: "50%",
              background: sideColor(theme, pl.side),
              opacity: pl.health > 0 ? 1 : 0.3,
            }}
          />
        );
      })}
      <span style={{ position: "absolute", right: 12, bottom: 8, fontSize: 11, opacity: 0.5 }}>{view.map}</span>
    </div>
  );
}

/** One element in its chosen style. */
export function ElementBody({
  element,
  view,
  theme,
}: {
  element: StudioElement;
  view: HudView;
  theme: StudioTheme;
}): ReactNode {
  switch (element.type) {
    case "matchbar":
      if (element.styleId === "horus") return <HorusBar view={view} theme={theme} />;
      if (element.styleId === "hydra") return <HydraBar view={view} theme={theme} />;
      return <LucidBar view={view} theme={theme} />;
    case "players":
      return <Players view={view} theme={theme} styleId={element.styleId} />;
    case "observed":
      return <Observed view={view} theme={theme} styleId={element.styleId} />;
    case "radar":
      return <Radar view={view} theme={theme} />;
  }
}

/** Where and how an element sits on the 1920 x 1080 canvas. */
export function placement(element: StudioElement): CSSProperties {
  return {
    position: "absolute",
    left: element.x,
    top: element.y,
    transform: `scale(${element.scale})`,
    transformOrigin: "top left",
    opacity: element.opacity,
  };
}
