import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Plus } from "lucide-react";
import { PageHeader } from "../../ui/PageHeader";
import { SearchBox } from "../../ui/SearchBox";
import { Button } from "../../ui/Button";
import "../screens.css";

export interface ScreenHeaderProps {
  /** The screen's namespace, whose `title`, `subtitle` and `searchPlaceholder` it shows. */
  ns: "players" | "teams" | "coaches" | "matches" | "tournaments";
  /** Key of the new-record button's text in that namespace. */
  newKey: "newPlayer" | "newTeam" | "newCoach" | "newMatch" | "newTournament";
  query: string;
  onQuery: (q: string) => void;
  onNew: () => void;
  searchWidth?: number;
  /** Shown between the search box and the new-record button (the matches screen's tabs). */
  extra?: ReactNode;
}

/** The head of an event-data list screen: title, subtitle, search box and the new-record button. */
export function ScreenHeader({ ns, newKey, query, onQuery, onNew, searchWidth = 220, extra }: ScreenHeaderProps) {
  const { t } = useTranslation(ns);
  // The keys stand in each of these namespaces; the typed lookup knows one namespace at a time.
  const text = t as unknown as (key: string) => string;
  return (
    <PageHeader
      title={text("title")}
      subtitle={text("subtitle")}
      right={
        <>
          <SearchBox
            value={query}
            onChange={onQuery}
            placeholder={text("searchPlaceholder")}
            width={searchWidth}
            showShortcut={false}
          />
          {extra}
          <Button variant="primary" size="sm" icon={<Plus size={13} />} onClick={onNew}>
            <span className="screen-new">{text(newKey)}</span>
          </Button>
        </>
      }
    />
  );
}
