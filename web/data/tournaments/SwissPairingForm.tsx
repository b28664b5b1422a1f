import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Match } from "../../core/db/matches";
import type { Team } from "../../core/db/teams";
import type { Standing } from "../brackets/standings";
import { chipTag, pairingClick, pairingView, recordOf, type ChipState } from "./bracket.rules";
import { colorClass } from "../../ui/colorClass";

export interface SwissPairingFormProps {
  teamPool: readonly Team[];
  roundMatches: readonly Pick<Match, "teamAId" | "teamBId">[];
  standings: readonly Standing[];
  roundNum: number;
  busy: boolean;
  onAdd: (teamAId: string, teamBId: string) => void;
}

/** Hand pairing under a round: click a team, then its opponent; the pair is handed up. */
export function SwissPairingForm({ teamPool, roundMatches, standings, roundNum, busy, onAdd }: SwissPairingFormProps) {
  const { t } = useTranslation("tournaments");
  const [picked, setPicked] = useState<string | null>(null);
  const view = pairingView(teamPool, roundMatches, standings, roundNum, picked, busy);

  if (view.unpaired < 2) {
    return (
      <div className="bracket-add-match-empty">
        {view.unpaired === 0 ? t("pairing.allPaired") : t("pairing.oneLeft")}
      </div>
    );
  }

  const pickedRecord = recordOf(standings.find((s) => s.teamId === picked));
  const hint =
    picked === null
      ? t("pairing.hintStart")
      : roundNum > 0
        ? t("pairing.hintRecord", { record: pickedRecord })
        : t("pairing.hintPick");
  const tooltip = (state: ChipState, team: Team) => {
    switch (state.kind) {
      case "locked":
        return state.status === "qualified" ? t("pairing.qualified") : t("pairing.eliminated");
      case "paired":
        return t("pairing.paired");
      case "invalid":
        return state.reason === "rematch"
          ? t("pairing.rematch")
          : t("pairing.otherRecord", { record: state.record, picked: state.picked });
      default:
        return `${chipTag(team)} · ${team.name}`;
    }
  };

  return (
    <div className="bracket-add-match-quick">
      <div className="bracket-add-match-hint">{hint}</div>
      <div className="bracket-add-match-grid">
        {view.chips.map((chip) => (
          <button
            key={chip.team.id}
            type="button"
            className={["bracket-quick-team", ...chip.classes, colorClass(chip.team.color)].join(" ")}
            title={tooltip(chip.state, chip.team)}
            disabled={chip.disabled}
            onClick={() => {
              const next = pairingClick(chip, picked, busy);
              setPicked(next.pick);
              if (next.pair) onAdd(next.pair[0], next.pair[1]);
            }}
          >
            <span className="bracket-quick-team-tag">{chipTag(chip.team)}</span>
            <span className="bracket-quick-team-name">{chip.team.name}</span>
            {standings.length > 0 && <span className="bracket-quick-team-rec">{chip.record}</span>}
          </button>
        ))}
      </div>
    </div>
  );
}
