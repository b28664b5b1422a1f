import { useCallback } from "react";
import { useTranslation } from "react-i18next";
import { errorCodeText } from "../../core/errors";

/** The shown text of an error code, through the `auth` namespace's `errors` table. */
export function useAuthErrorText(): (code: string) => string {
  const { t, i18n } = useTranslation("auth");
  return useCallback(
    (code: string) => errorCodeText(code, (key) => (i18n.exists(key, { ns: "auth" }) ? t(key as never) : undefined)),
    [t, i18n],
  );
}
