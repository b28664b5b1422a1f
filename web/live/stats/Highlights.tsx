// The "Map highlights" cards of the reply, in its order.
import { useTranslation } from "react-i18next";
import { StatsImage } from "./StatsImage";
import type { MapStats } from "./statsClient";
import { CARD_UNITS } from "./statsColumns";
import { unitSuffix } from "./stats.rules";

export function Highlights({ stats }: { stats: MapStats | null }) {
  const { t } = useTranslation("stats");
  const { t: tc } = useTranslation("common");
  const tx = t as unknown as (key: string) => string;
  const leaders = Array.isArray(stats?.leaders) ? stats.leaders : [];
  if (!stats || leaders.length === 0) return null;
  return (
    <section className="st-highlights" data-testid="stats-highlights">
      <h2 className="st-label">{t("highlights")}</h2>
      <div className="st-cards">
        {leaders.map((h, i) => {
          const p = stats.players.find((x) => x.sid === h.sid);
          const team = p ? stats.teams?.find((x) => x.key === p.team) : undefined;
          const unit = CARD_UNITS[h.key] ?? "";
          const shown = unit === "ms" || unit === "s" ? tc(`units.${unit}`) : unit;
          return (
            <div key={`${h.key}-${i}`} className="st-card st-hl" data-key={h.key}>
              <div className="st-hl-glow" style={{ background: team?.color ?? "var(--accent)" }} />
              <StatsImage
                rel={p?.avatar ?? null}
                className="st-hl-avatar"
                fallback={p ? p.nick.charAt(0).toUpperCase() : "?"}
              />
              <div className="st-hl-title">{tx(`cards.${h.key}.title`).toUpperCase()}</div>
              <div className="st-hl-who">
                <StatsImage rel={team?.logo ?? null} className="st-hl-logo" />
                <span className="st-hl-nick">{p ? p.nick : "?"}</span>
              </div>
              <div className="st-hl-value">
                {String(h.value)}
                {shown && <span className="st-dim">{unitSuffix(shown)}</span>}
              </div>
              <div className="st-hl-sub">{tx(`cards.${h.key}.sub`)}</div>
            </div>
          );
        })}
      </div>
    </section>
  );
}
