// What the settings screen hands its sections: its copy of the settings, the store of one
// option, the detected installations and the busy flag of installs and launches.
import { useTranslation } from "react-i18next";
import { isStale } from "../../../core/installation";
import type { Said } from "../../../core/failures";
import type { SettingKey, Settings } from "../../../core/settings";
import type { useDetection } from "../useDetection";

/**
 * Stores one option: the screen's copy at once, then the settings file. Resolves true once
 * saved; a failure is a toast, puts the screen's copy back and resolves false.
 */
export type StoreSetting = <K extends SettingKey>(key: K, value: Settings[K]) => Promise<boolean>;

export type Detected = ReturnType<typeof useDetection>;

/** What an install or launch's toast says when it is done, and (before the reason) when it failed. */
export interface ActionLabels {
  done: Said;
  failed: Said;
}

/** An install or launch: busy while it runs, a toast either way; the failure is passed on. */
export type RunAction = (labels: ActionLabels, run: () => Promise<void>) => Promise<void>;

export interface OptionProps {
  s: Settings;
  store: StoreSetting;
}

export interface InstallProps {
  s: Settings;
  d: Detected;
  busy: boolean;
  /** An install, after which every reader of the installation state looks again. */
  installing: (labels: ActionLabels, run: () => Promise<void>) => void;
}

/** The labels of a status row's badge. */
export function useBadgeLabels() {
  const { t } = useTranslation("settings");
  return { okLabel: t("detection.detected"), missingLabel: t("detection.missing") };
}

/** The badge's text for a file written for another port, or undefined while it is current. */
export function useStaleLabel() {
  const { t } = useTranslation("settings");
  return (installed: boolean | undefined, current: boolean | undefined, port: number | null | undefined) =>
    isStale(!!installed, current) ? t("detection.stale", { port: port ?? "?" }) : undefined;
}
