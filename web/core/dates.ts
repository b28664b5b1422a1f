// Dates and times as the operator's language writes them. Every date a screen shows is
// formatted here, in the current language, never in the web view's own locale (which follows
// the system, not the language chosen in the program).
import { useTranslation } from "react-i18next";
import { currentLanguage, normaliseLanguage, type Language } from "./i18n";

const formats = new Map<string, Intl.DateTimeFormat>();

/** One formatter per language and options, made once (a list of thousands of rows reuses it). */
export function dateFormat(
  options: Intl.DateTimeFormatOptions,
  locale: string = currentLanguage(),
): Intl.DateTimeFormat {
  const key = `${locale}|${JSON.stringify(options)}`;
  let f = formats.get(key);
  if (!f) formats.set(key, (f = new Intl.DateTimeFormat(locale, options)));
  return f;
}

/** A point in time (epoch milliseconds) written in `locale`, the current language when not given. */
export function formatDate(ms: number, options: Intl.DateTimeFormatOptions, locale?: string): string {
  return dateFormat(options, locale).format(new Date(ms));
}

/** The current language, for a component's formatting: it renders again when the language changes. */
export function useLocale(): Language {
  const { i18n } = useTranslation();
  return normaliseLanguage(i18n.resolvedLanguage || i18n.language || "en");
}
