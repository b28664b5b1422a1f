// The on/off hero both engine panels open with: state pill, description and the toggle.
// Each panel names its own namespace; the two namespaces share these keys.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Eye, EyeOff } from "lucide-react";
import { Hero, HeroButton, StatePill } from "../panel/Panel";

export function EngineHero({
  ns,
  on,
  starting,
  icon,
  onToggle,
}: {
  ns: "autoObserver" | "autoObserver2";
  on: boolean;
  starting: boolean;
  icon: ReactNode;
  onToggle: () => void;
}) {
  const { t } = useTranslation(ns);
  return (
    <Hero
      on={on}
      icon={icon}
      pill={<StatePill on={on} label={on ? t("state.on") : t("state.off")} />}
      desc={on ? t("hero.onDesc") : t("hero.offDesc")}
      button={
        <HeroButton
          on={on}
          busy={starting}
          disabled={starting}
          icon={on ? <EyeOff size={15} /> : <Eye size={15} />}
          label={starting ? t("control.starting") : on ? t("control.disable") : t("control.enable")}
          onClick={onToggle}
        />
      }
    />
  );
}
