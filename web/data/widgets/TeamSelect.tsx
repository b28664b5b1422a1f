import "./widgets.css";
import { memo, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Check, ChevronDown, Search, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { PopMenu } from "../../ui/PopMenu";
import type { Team } from "../../core/db/teams";
import { Flag } from "./Flag";
import { scrollIdxIntoView } from "./pickerKeys";
import { filterTeams } from "./teamSearch";
import { useImageUrls } from "./imageUrls";

export interface TeamSelectProps {
  value: string | null;
  teams: readonly Team[];
  onChange: (teamId: string | null) => void;
  size?: "md" | "sm";
  disabled?: boolean;
}

const teamLogo = (t: Team) => t.logo;

function TeamMark({ team, url }: { team: Team; url: string | undefined }) {
  return url ? (
    <img className="team-logo" src={url} alt="" />
  ) : (
    <span className="team-color" style={{ background: team.color }} aria-hidden="true" />
  );
}

/** The team drop-down: the chosen team on a trigger, and a searchable list with a "No team" choice. */
export const TeamSelect = memo(function TeamSelect({
  value,
  teams,
  onChange,
  size = "md",
  disabled = false,
}: TeamSelectProps) {
  const { t } = useTranslation("common");
  const triggerRef = useRef<HTMLButtonElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [focus, setFocus] = useState(0);
  const [query, setQuery] = useState("");
  const logos = useImageUrls(teams, teamLogo);

  const chosen = value ? teams.find((tm) => tm.id === value) : undefined;
  const filtered = useMemo(() => filterTeams(teams, query), [teams, query]);

  useEffect(() => {
    if (!open) {
      setQuery("");
      setFocus(0);
      return;
    }
    const timer = setTimeout(() => inputRef.current?.focus(), 30);
    return () => clearTimeout(timer);
  }, [open]);

  useEffect(() => setFocus(0), [query]);

  useEffect(() => {
    if (open) scrollIdxIntoView(listRef.current, "data-team-idx", focus);
  }, [open, focus]);

  const choose = (id: string | null) => {
    onChange(id);
    setOpen(false);
    triggerRef.current?.focus();
  };

  const onTriggerKey = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (open || disabled) return;
    if (e.key === "Enter" || e.key === " " || e.key === "ArrowDown") {
      e.preventDefault();
      setOpen(true);
    }
  };

  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setFocus((i) => Math.max(0, Math.min(filtered.length - 1, i + 1)));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setFocus((i) => Math.max(0, i - 1));
    } else if (e.key === "Enter") {
      e.preventDefault();
      const team = filtered[focus];
      if (team) choose(team.id);
    }
  };

  const small = size === "sm";
  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        className={["team-trigger", small && "team-trigger-sm", open && "open"].filter(Boolean).join(" ")}
        disabled={disabled}
        onClick={() => {
          if (!disabled) setOpen((o) => !o);
        }}
        onKeyDown={onTriggerKey}
      >
        {chosen ? (
          <>
            <TeamMark team={chosen} url={logos.get(chosen.id)} />
            <span className="team-name">{chosen.name}</span>
            {chosen.tag && <span className="team-tag">{chosen.tag}</span>}
          </>
        ) : (
          <span className="team-placeholder">
            {teams.length === 0 ? t("teamSelect.empty") : t("teamSelect.placeholder")}
          </span>
        )}
        <ChevronDown size={13} className="team-chev" />
      </button>
      <PopMenu
        anchor={triggerRef.current}
        open={open}
        onClose={() => {
          // Closed by Escape from the search field: the focus goes back to the trigger.
          const inside = document.activeElement === inputRef.current;
          setOpen(false);
          if (inside) triggerRef.current?.focus();
        }}
        minWidth={260}
        maxHeight={340}
        className="team-pop"
      >
        <div className="team-search">
          <Search size={13} className="team-search-ico" />
          <input
            ref={inputRef}
            className="team-search-input"
            placeholder={t("teamSelect.searchPlaceholder")}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={onSearchKey}
          />
          {query !== "" && (
            <button
              type="button"
              className="team-search-clear"
              aria-label={t("teamSelect.clear")}
              onClick={() => setQuery("")}
            >
              <X size={12} />
            </button>
          )}
        </div>
        <div className="team-list" ref={listRef}>
          {query === "" && (
            <button
              type="button"
              tabIndex={-1}
              className={["team-item", !value && "active"].filter(Boolean).join(" ")}
              onClick={() => choose(null)}
            >
              <span className="team-color team-color-empty" aria-hidden="true" />
              <span className="team-name team-name-mute">{t("teamSelect.noneOption")}</span>
              {!value && <Check size={12} className="team-check" />}
            </button>
          )}
          {filtered.length === 0 ? (
            <div className="team-empty">
              {teams.length === 0 ? t("teamSelect.createHint") : t("teamSelect.noResults")}
            </div>
          ) : (
            filtered.map((team, i) => (
              <button
                key={team.id}
                type="button"
                tabIndex={-1}
                data-team-idx={i}
                className={["team-item", team.id === value && "active", i === focus && "focused"]
                  .filter(Boolean)
                  .join(" ")}
                onMouseEnter={() => setFocus(i)}
                onClick={() => choose(team.id)}
              >
                <TeamMark team={team} url={logos.get(team.id)} />
                <span className="team-name">{team.name}</span>
                {team.country && <Flag code={team.country} size={14} />}
                {team.tag && <span className="team-tag">{team.tag}</span>}
                {team.id === value && <Check size={12} className="team-check" />}
              </button>
            ))
          )}
        </div>
      </PopMenu>
    </>
  );
});
