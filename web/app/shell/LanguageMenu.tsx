import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Check } from "lucide-react";
import { currentLanguage, LANGUAGE_NAMES, setLanguage, SUPPORTED_LANGUAGES, type Language } from "../../core/i18n";
import { PopMenu } from "../../ui/PopMenu";
import { flagFor } from "./shell.rules";
import { flagUrl } from "./flags";

export function LanguageMenu() {
  const { t } = useTranslation();
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  // Read on every render: the translation hook renders again whenever the language changes,
  // here or on another screen.
  const lang = currentLanguage();

  const choose = (code: Language) => {
    setOpen(false);
    void setLanguage(code).catch(() => {});
  };

  return (
    <>
      <button
        ref={anchor}
        type="button"
        className="topbar-lang"
        data-over-editors
        aria-label={t("language")}
        title={t("language")}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <img className="topbar-flag" src={flagUrl(flagFor(lang))} alt="" data-flag={flagFor(lang)} />
      </button>
      <PopMenu
        anchor={anchor.current}
        open={open}
        onClose={() => setOpen(false)}
        align="right"
        width={220}
        minWidth={150}
        maxHeight={420}
        className="topbar-lang-menu"
      >
        <div role="menu">
          {SUPPORTED_LANGUAGES.map((code) => (
            <button
              key={code}
              type="button"
              role="menuitemradio"
              aria-checked={code === lang}
              className={["topbar-lang-item", code === lang ? "active" : ""].filter(Boolean).join(" ")}
              onClick={() => choose(code)}
            >
              <img className="topbar-lang-flag" src={flagUrl(flagFor(code))} alt="" data-flag={flagFor(code)} />
              <span className="topbar-lang-name" lang={code}>
                {LANGUAGE_NAMES[code]}
              </span>
              {code === lang && <Check size={14} className="topbar-lang-check" />}
            </button>
          ))}
        </div>
      </PopMenu>
    </>
  );
}
