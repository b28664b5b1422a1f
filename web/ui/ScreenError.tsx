// What a screen shows in place of itself when it fails while drawing: the frame around it (title
// bar, window controls, sidebar) stays, and the screen can be drawn again.
import { useEffect } from "react";
import { useRouter, type ErrorComponentProps } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { AlertTriangle, RotateCcw } from "lucide-react";
import { alog } from "../core/log";
import { errStr } from "../core/errors";
import { Button } from "./Button";
import "./ScreenError.css";

export function ScreenError({ error, reset }: ErrorComponentProps) {
  const { t } = useTranslation();
  const router = useRouter();
  useEffect(() => {
    alog("ui", `screen ${router.state.location.pathname} failed: ${errStr(error)}`);
  }, [error, router]);
  const reload = () => {
    reset();
    void router.invalidate();
  };
  return (
    <div className="screen-error" role="alert">
      <AlertTriangle size={28} className="screen-error-icon" aria-hidden="true" />
      <h2 className="screen-error-title">{t("screenError.title")}</h2>
      <p className="screen-error-hint">{t("screenError.hint")}</p>
      <Button variant="primary" icon={<RotateCcw size={14} />} onClick={reload}>
        {t("screenError.reload")}
      </Button>
    </div>
  );
}
