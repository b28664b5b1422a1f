// The country table in the interface language, for the country picker and for the screens that
// only show a country's name (the dashboard's teams), which need none of the picker's code.
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { namedCountries, type CountryEntry } from "./countries";

/** Regions and countries named and ordered in the interface language. */
export function useCountryNames(): readonly CountryEntry[] {
  const { t, i18n } = useTranslation("common");
  return useMemo(
    () => namedCountries(i18n.language, (code) => t(`countrySelect.regions.${code}` as never)),
    [i18n.language, t],
  );
}
