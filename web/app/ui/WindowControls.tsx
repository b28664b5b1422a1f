import { Minus, Square, X } from "lucide-react";
import { closeWindow, minimizeWindow, toggleMaximizeWindow } from "../platform/window";
import "./WindowControls.css";

const ignore = () => {};

export function WindowControls() {
  return (
    <div className="winctl">
      <button type="button" className="winctl-btn" aria-label="Minimize" title="Minimize" onClick={() => void minimizeWindow().catch(ignore)}>
        <Minus size={14} />
      </button>
      <button type="button" className="winctl-btn" aria-label="Maximize" title="Maximize" onClick={() => void toggleMaximizeWindow().catch(ignore)}>
        <Square size={11} />
      </button>
      <button type="button" className="winctl-btn winctl-close" aria-label="Close" title="Close" onClick={() => void closeWindow().catch(ignore)}>
        <X size={15} />
      </button>
    </div>
  );
}
