import { Minus, Square, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { closeWindow, minimizeWindow, toggleMaximizeWindow } from "../core/native/window";
import "./WindowControls.css";

const ignore = () => {};

export function WindowControls() {
  const { t } = useTranslation();
  const minimize = t("window.minimize");
  const maximize = t("window.maximize");
  const close = t("close");
  return (
    <div className="winctl" data-no-drag="">
      <button
        type="button"
        className="winctl-btn"
        aria-label={minimize}
        title={minimize}
        onClick={() => void minimizeWindow().catch(ignore)}
      >
        <Minus size={14} />
      </button>
      <button
        type="button"
        className="winctl-btn"
        aria-label={maximize}
        title={maximize}
        onClick={() => void toggleMaximizeWindow().catch(ignore)}
      >
        <Square size={11} />
      </button>
      <button
        type="button"
        className="winctl-btn winctl-close"
        aria-label={close}
        title={close}
        onClick={() => void closeWindow().catch(ignore)}
      >
        <X size={15} />
      </button>
    </div>
  );
}
