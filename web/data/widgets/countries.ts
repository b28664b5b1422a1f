// The country table: the codes an operator can give a player, a team or a tournament, with
// their English names; the screens show each in the interface language (`namedCountries`).
//
// The code "ME" is Montenegro. The broad region "Middle East" has the code MIDEAST, which no
// country uses, so that a stored "ME" always means one thing.
export interface CountryEntry {
  /** Upper-case code. */
  code: string;
  /** English display name. */
  name: string;
}

export const MIDDLE_EAST = "MIDEAST";

export const REGIONS: readonly CountryEntry[] = [
  { code: "WORLD", name: "World" },
  { code: "EU", name: "Europe" },
  { code: "NAM", name: "North America" },
  { code: "SAM", name: "South America" },
  { code: "ASIA", name: "Asia" },
  { code: "AFR", name: "Africa" },
  { code: "OCE", name: "Oceania" },
  { code: MIDDLE_EAST, name: "Middle East" },
];

/** Badge colours of the regions drawn as a globe; Europe has its own flag picture. */
export const REGION_COLORS: Readonly<Record<string, string>> = {
  WORLD: "#1e3a8a",
  NAM: "#1d4ed8",
  SAM: "#15803d",
  ASIA: "#b91c1c",
  AFR: "#b45309",
  OCE: "#0f766e",
  [MIDDLE_EAST]: "#6d28d9",
};

const COUNTRY_NAMES = `AD Andorra|AE United Arab Emirates|AF Afghanistan|AG Antigua and Barbuda|AI Anguilla|AL Albania|
AM Armenia|AO Angola|AR Argentina|AS American Samoa|AT Austria|AU Australia|AW Aruba|AX Åland Islands|AZ Azerbaijan|
BA Bosnia and Herzegovina|BB Barbados|BD Bangladesh|BE Belgium|BF Burkina Faso|BG Bulgaria|BH Bahrain|BI Burundi|
BJ Benin|BL Saint Barthélemy|BM Bermuda|BN Brunei|BO Bolivia|BQ Caribbean Netherlands|BR Brazil|BS Bahamas|
BT Bhutan|BW Botswana|BY Belarus|BZ Belize|CA Canada|CC Cocos Islands|CD DR Congo|CF Central African Republic|
CG Congo|CH Switzerland|CI Côte d'Ivoire|CK Cook Islands|CL Chile|CM Cameroon|CN China|CO Colombia|CR Costa Rica|
CU Cuba|CV Cape Verde|CW Curaçao|CX Christmas Island|CY Cyprus|CZ Czechia|DE Germany|DJ Djibouti|DK Denmark|
DM Dominica|DO Dominican Republic|DZ Algeria|EC Ecuador|EE Estonia|EG Egypt|EH Western Sahara|ER Eritrea|ES Spain|
ET Ethiopia|FI Finland|FJ Fiji|FK Falkland Islands|FM Micronesia|FO Faroe Islands|FR France|GA Gabon|
GB United Kingdom|GD Grenada|GE Georgia|GF French Guiana|GG Guernsey|GH Ghana|GI Gibraltar|GL Greenland|GM Gambia|
GN Guinea|GP Guadeloupe|GQ Equatorial Guinea|GR Greece|GT Guatemala|GU Guam|GW Guinea-Bissau|GY Guyana|
HK Hong Kong|HN Honduras|HR Croatia|HT Haiti|HU Hungary|ID Indonesia|IE Ireland|IL Israel|IM Isle of Man|IN India|
IO British Indian Ocean Territory|IQ Iraq|IR Iran|IS Iceland|IT Italy|JE Jersey|JM Jamaica|JO Jordan|JP Japan|
KE Kenya|KG Kyrgyzstan|KH Cambodia|KI Kiribati|KM Comoros|KN Saint Kitts and Nevis|KP North Korea|KR South Korea|
KW Kuwait|KY Cayman Islands|KZ Kazakhstan|LA Laos|LB Lebanon|LC Saint Lucia|LI Liechtenstein|LK Sri Lanka|
LR Liberia|LS Lesotho|LT Lithuania|LU Luxembourg|LV Latvia|LY Libya|MA Morocco|MC Monaco|MD Moldova|ME Montenegro|
MF Saint Martin|MG Madagascar|MH Marshall Islands|MK North Macedonia|ML Mali|MM Myanmar|MN Mongolia|MO Macao|
MP Northern Mariana Islands|MQ Martinique|MR Mauritania|MS Montserrat|MT Malta|MU Mauritius|MV Maldives|MW Malawi|
MX Mexico|MY Malaysia|MZ Mozambique|NA Namibia|NC New Caledonia|NE Niger|NF Norfolk Island|NG Nigeria|
NI Nicaragua|NL Netherlands|NO Norway|NP Nepal|NR Nauru|NU Niue|NZ New Zealand|OM Oman|PA Panama|PE Peru|
PF French Polynesia|PG Papua New Guinea|PH Philippines|PK Pakistan|PL Poland|PM Saint Pierre and Miquelon|
PN Pitcairn|PR Puerto Rico|PS Palestine|PT Portugal|PW Palau|PY Paraguay|QA Qatar|RE Réunion|RO Romania|RS Serbia|
RU Russia|RW Rwanda|SA Saudi Arabia|SB Solomon Islands|SC Seychelles|SD Sudan|SE Sweden|SG Singapore|
SH Saint Helena|SI Slovenia|SJ Svalbard and Jan Mayen|SK Slovakia|SL Sierra Leone|SM San Marino|SN Senegal|
SO Somalia|SR Suriname|SS South Sudan|ST São Tomé and Príncipe|SV El Salvador|SX Sint Maarten|SY Syria|SZ Eswatini|
TC Turks and Caicos|TD Chad|TG Togo|TH Thailand|TJ Tajikistan|TK Tokelau|TL Timor-Leste|TM Turkmenistan|
TN Tunisia|TO Tonga|TR Türkiye|TT Trinidad and Tobago|TV Tuvalu|TW Taiwan|TZ Tanzania|UA Ukraine|UG Uganda|
US United States|UY Uruguay|UZ Uzbekistan|VA Vatican City|VC Saint Vincent and the Grenadines|VE Venezuela|
VG British Virgin Islands|VI U.S. Virgin Islands|VN Vietnam|VU Vanuatu|WF Wallis and Futuna|WS Samoa|XK Kosovo|
YE Yemen|YT Mayotte|ZA South Africa|ZM Zambia|ZW Zimbabwe`;

/** The countries, ordered by code. */
export const COUNTRIES: readonly CountryEntry[] = COUNTRY_NAMES.split("|").map((item) => {
  const s = item.trim();
  return { code: s.slice(0, 2), name: s.slice(3) };
});

/** Regions and countries in one list, ordered by name with the given comparison. */
export function sortEntries(
  entries: readonly CountryEntry[],
  compare: (a: string, b: string) => number,
): CountryEntry[] {
  return [...entries].sort((a, b) => compare(a.name, b.name));
}

/** Regions and countries by name in the web view's default locale. */
export const ALL_COUNTRIES: readonly CountryEntry[] = sortEntries([...REGIONS, ...COUNTRIES], (a, b) =>
  a.localeCompare(b),
);

const BY_CODE = new Map(ALL_COUNTRIES.map((e) => [e.code, e]));

/** The entry of a code in any letter case, or undefined. */
export function lookupCountry(code: string | null | undefined): CountryEntry | undefined {
  if (!code) return undefined;
  return BY_CODE.get(code.toUpperCase());
}

export const findCountry = lookupCountry;

/** A country's name in `lang` from the platform's display names; its English name where they have none. */
function platformName(entry: CountryEntry, names: Intl.DisplayNames | null): string {
  try {
    const shown = names?.of(entry.code);
    return shown && shown !== entry.code ? shown : entry.name;
  } catch {
    return entry.name;
  }
}

const namedByLanguage = new Map<string, readonly CountryEntry[]>();

/**
 * Regions and countries named in `lang`, ordered by those names in that language: a country by
 * the platform's display names (English by the table's), a region by `regionName` (the
 * screen's translation of its code).
 */
export function namedCountries(lang: string, regionName: (code: string) => string): readonly CountryEntry[] {
  const key = `${lang}|${REGIONS.map((r) => regionName(r.code)).join("|")}`;
  let list = namedByLanguage.get(key);
  if (!list) {
    // English keeps the table's own names.
    let names: Intl.DisplayNames | null = null;
    try {
      if (!lang.startsWith("en")) names = new Intl.DisplayNames([lang], { type: "region", fallback: "code" });
    } catch {
      names = null;
    }
    const entries = [
      ...REGIONS.map((r) => ({ code: r.code, name: regionName(r.code) })),
      ...COUNTRIES.map((c) => ({ code: c.code, name: platformName(c, names) })),
    ];
    const collator = new Intl.Collator([lang]);
    list = sortEntries(entries, (a, b) => collator.compare(a, b));
    namedByLanguage.set(key, list);
  }
  return list;
}
