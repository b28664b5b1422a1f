// The translations of the current language, asked for from the entry's second import on, beside
// the first check and before the rest of the page's code is evaluated.
import { initI18n } from "../core/i18n";
import { startStep } from "../core/startTrace";

export const texts: Promise<void> = initI18n().then(
  () => startStep("i18n"),
  () => undefined,
);
