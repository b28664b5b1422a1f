import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Plus, X } from "lucide-react";
import { Button } from "../../../ui/Button";
import { Row, Section } from "../controls";
import { addMap } from "../settings.rules";
import type { OptionProps } from "./shared";

export function MapsSection({ s, store }: OptionProps) {
  const { t } = useTranslation("settings");
  const [mapText, setMapText] = useState("");

  const addToPool = () => {
    const next = addMap(s.activeMaps, mapText);
    if (next) void store("activeMaps", next);
    setMapText("");
  };

  return (
    <Section title={t("maps.title")} hint={t("maps.hint")}>
      <Row wide>
        <div className="settings-stack">
          <div className="settings-chips">
            {s.activeMaps.length === 0 && <span className="settings-hint">{t("maps.empty")}</span>}
            {s.activeMaps.map((m) => (
              <span key={m} className="settings-map">
                <span className="settings-mono">{m}</span>
                <button
                  type="button"
                  className="settings-map-remove"
                  aria-label={t("maps.remove", { map: m })}
                  onClick={() =>
                    void store(
                      "activeMaps",
                      s.activeMaps.filter((x) => x !== m),
                    )
                  }
                >
                  <X size={10} aria-hidden="true" />
                </button>
              </span>
            ))}
          </div>
          <div className="settings-inline">
            <input
              className="settings-input settings-mono"
              placeholder="de_..."
              aria-label={t("maps.title")}
              value={mapText}
              onChange={(e) => setMapText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") addToPool();
              }}
            />
            <Button size="sm" icon={<Plus />} onClick={addToPool}>
              {t("maps.add")}
            </Button>
          </div>
        </div>
      </Row>
    </Section>
  );
}
