// The statistics table's column groups, the highlight cards' units and the maps' display names.

export type Best = "highest" | "lowest" | "none";
export type Unit = "" | "%" | "ms" | "s" | "$" | "km";

export type StatColumn = {
  /** The figure's key in `PlayerStats`; `clutch` and `nades` are made of several figures. */
  key: string;
  unit: Unit;
  best: Best;
  /** Needs the memory reader. */
  reader: boolean;
};

const col = (key: string, unit: Unit = "", best: Best = "highest", reader = false): StatColumn => ({
  key,
  unit,
  best,
  reader,
});

export const STAT_GROUPS = [
  {
    group: "general",
    cols: [
      col("k"),
      col("d", "", "lowest"),
      col("a"),
      col("kd"),
      col("hs", "%"),
      col("adr"),
      col("kast", "%"),
      col("multi"),
    ],
  },
  {
    group: "duels",
    cols: [
      col("ek"),
      col("ed", "", "lowest"),
      col("react", "ms", "lowest", true),
      col("fsa", "%"),
      col("clutch"),
      col("last", "%"),
    ],
  },
  {
    group: "utility",
    cols: [
      col("nades", "", "none"),
      col("udmg"),
      col("blinded", "", "highest", true),
      col("blindS", "s", "highest", true),
      col("blindPer", "s", "highest", true),
      col("fa"),
      col("waste", "$", "lowest", true),
    ],
  },
  {
    group: "team",
    cols: [col("tr"), col("ttt", "s", "lowest"), col("avenged", "%"), col("drops", "", "highest", true)],
  },
  {
    group: "economy",
    cols: [
      col("spent", "$", "highest", true),
      col("dpd", "", "highest", true),
      col("surv", "%"),
      col("alive", "s"),
      col("dist", "km"),
    ],
  },
] as const satisfies readonly { group: string; cols: readonly StatColumn[] }[];

export type StatGroup = (typeof STAT_GROUPS)[number]["group"];
export const ALL_COLUMNS: readonly StatColumn[] = STAT_GROUPS.flatMap((g) => g.cols);

/** The small unit after a highlight card's value. */
export const CARD_UNITS: Record<string, Unit> = {
  react: "ms",
  ek: "",
  kast: "%",
  tr: "",
  blindS: "s",
  fa: "",
  clW: "",
  udmg: "",
};
export const CARD_KEYS = ["react", "ek", "kast", "tr", "blindS", "fa", "clW", "udmg"] as const;
