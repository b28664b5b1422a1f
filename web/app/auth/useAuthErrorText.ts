import { useCallback } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../core/errorCodes";

/** The shown text of an error code, through the `auth` namespace's `errors` table. */
export function useAuthErrorText(): (code: string) => string {
  const { t, i18n } = useTranslation("auth");
  return useCallback(
    (code: string) => errorText(code, (key) => (i18n.exists(key, { ns: "auth" }) ? t(key as never) : undefined)),
    [t, i18n],
  );
}
