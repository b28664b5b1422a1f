// The operator's choice of language, from any control that offers it.
import { useCallback } from "react";
import { setLanguage, type Language } from "../core/i18n";
import { saidFailure, saidText } from "../core/failures";
import { useToast } from "./toast";

/**
 * Switches to a language and keeps the choice; when settings.json cannot be saved the language
 * stays switched for this run and the operator is told that it will not outlive a restart, and
 * why (the store's failure).
 */
export function useChooseLanguage(): (code: Language) => void {
  const toast = useToast();
  return useCallback(
    (code: Language) =>
      void setLanguage(code).catch((e: unknown) =>
        toast(saidText("common", "languageNotKept", { reason: saidFailure(e) }), "bad"),
      ),
    [toast],
  );
}
