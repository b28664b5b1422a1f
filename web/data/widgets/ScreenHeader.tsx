import { useTranslation } from "react-i18next";
import { Plus } from "lucide-react";
import { PageHeader } from "../../app/ui/PageHeader";
import { SearchBox } from "../../app/ui/SearchBox";
import { Button } from "../../app/ui/Button";
import "../screens.css";

export interface ScreenHeaderProps {
  /** The screen's namespace, whose `title`, `subtitle` and `searchPlaceholder` it shows. */
  ns: "players" | "teams" | "coaches" | "tournaments";
  /** Key of the new-record button's text in that namespace. */
  newKey: "newPlayer" | "newTeam" | "newCoach" | "newTournament";
  query: string;
  onQuery: (q: string) => void;
  onNew: () => void;
  searchWidth?: number;
}

/** The head of an event-data list screen: title, subtitle, search box and the new-record button. */
export function ScreenHeader({ ns, newKey, query, onQuery, onNew, searchWidth = 220 }: ScreenHeaderProps) {
  const { t } = useTranslation(ns);
  // The keys stand in each of these namespaces; the typed lookup knows one namespace at a time.
  const text = t as unknown as (key: string) => string;
  return (
    <PageHeader
      title={text("title")}
      subtitle={text("subtitle")}
      right={
        <>
          <SearchBox value={query} onChange={onQuery} placeholder={text("searchPlaceholder")} width={searchWidth} showShortcut={false} />
          <Button variant="primary" size="sm" icon={<Plus size={13} />} onClick={onNew}>
            <span className="screen-new">{text(newKey)}</span>
          </Button>
        </>
      }
    />
  );
}
