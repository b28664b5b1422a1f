import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { i18n, initI18n, setLanguage, SUPPORTED_LANGUAGES, type Language } from "./i18n";
import { sayNow } from "./failures";
import { formatDate } from "./dates";
import { importedText, outsideReferenceTexts } from "../app/backup/backup.rules";
import { whenText } from "../data/matches/matches.rules";
import { formatDay } from "../data/widgets/DatePicker";
import { upNextTime } from "../live/dashboard/dashboard.rules";

beforeAll(async () => {
  await initI18n();
});
afterAll(async () => {
  await setLanguage("en");
});

// Each language says 1, 2, 5 and 21 as it does: one form for 1 in English, a form for 2 to 4
// and one for 5 to 20 in Russian, Ukrainian and Polish, where 21 reads as 1 again (but in Polish).
// Per count: the bracket dialog's estimate, the matches of tournaments a backup does not hold,
// the rows naming teams that are not here (on an import), and the import's own words.
const SAID: Record<Language, Record<1 | 2 | 5 | 21, readonly string[]>> = {
  en: {
    1: [
      "≈ 1 match · 1 stage",
      "1 match belongs to 1 tournament a backup does not hold",
      "1 player and 1 match refer to 1 team that is not here",
      "Imported 1 player, 1 team, 1 match",
    ],
    2: [
      "≈ 2 matches · 2 stages",
      "2 matches belong to 2 tournaments a backup does not hold",
      "2 players and 2 matches refer to 2 teams that are not here",
      "Imported 2 players, 2 teams, 2 matches",
    ],
    5: [
      "≈ 5 matches · 5 stages",
      "5 matches belong to 5 tournaments a backup does not hold",
      "5 players and 5 matches refer to 5 teams that are not here",
      "Imported 5 players, 5 teams, 5 matches",
    ],
    21: [
      "≈ 21 matches · 21 stages",
      "21 matches belong to 21 tournaments a backup does not hold",
      "21 players and 21 matches refer to 21 teams that are not here",
      "Imported 21 players, 21 teams, 21 matches",
    ],
  },
  de: {
    1: [
      "≈ 1 Spiel · 1 Phase",
      "1 Match gehört zu 1 Turnier, das eine Sicherung nicht enthält",
      "1 Spieler und 1 Match verweisen auf 1 Team, das hier nicht vorhanden ist",
      "1 Spieler, 1 Team, 1 Match importiert",
    ],
    2: [
      "≈ 2 Spiele · 2 Phasen",
      "2 Matches gehören zu 2 Turnieren, die eine Sicherung nicht enthält",
      "2 Spieler und 2 Matches verweisen auf 2 Teams, die hier nicht vorhanden sind",
      "2 Spieler, 2 Teams, 2 Matches importiert",
    ],
    5: [
      "≈ 5 Spiele · 5 Phasen",
      "5 Matches gehören zu 5 Turnieren, die eine Sicherung nicht enthält",
      "5 Spieler und 5 Matches verweisen auf 5 Teams, die hier nicht vorhanden sind",
      "5 Spieler, 5 Teams, 5 Matches importiert",
    ],
    21: [
      "≈ 21 Spiele · 21 Phasen",
      "21 Matches gehören zu 21 Turnieren, die eine Sicherung nicht enthält",
      "21 Spieler und 21 Matches verweisen auf 21 Teams, die hier nicht vorhanden sind",
      "21 Spieler, 21 Teams, 21 Matches importiert",
    ],
  },
  es: {
    1: [
      "≈ 1 partida · 1 fase",
      "1 partida pertenece a 1 torneo que una copia de seguridad no incluye",
      "1 jugador y 1 partido remiten a 1 equipo que no está aquí",
      "Importados: 1 jugador, 1 equipo, 1 partido",
    ],
    2: [
      "≈ 2 partidas · 2 fases",
      "2 partidas pertenecen a 2 torneos que una copia de seguridad no incluye",
      "2 jugadores y 2 partidos remiten a 2 equipos que no están aquí",
      "Importados: 2 jugadores, 2 equipos, 2 partidos",
    ],
    5: [
      "≈ 5 partidas · 5 fases",
      "5 partidas pertenecen a 5 torneos que una copia de seguridad no incluye",
      "5 jugadores y 5 partidos remiten a 5 equipos que no están aquí",
      "Importados: 5 jugadores, 5 equipos, 5 partidos",
    ],
    21: [
      "≈ 21 partidas · 21 fases",
      "21 partidas pertenecen a 21 torneos que una copia de seguridad no incluye",
      "21 jugadores y 21 partidos remiten a 21 equipos que no están aquí",
      "Importados: 21 jugadores, 21 equipos, 21 partidos",
    ],
  },
  fr: {
    1: [
      "≈ 1 match · 1 phase",
      "1 match appartient à 1 tournoi qu’une sauvegarde ne contient pas",
      "1 joueur et 1 match renvoient à 1 équipe absente ici",
      "Importés : 1 joueur, 1 équipe, 1 match",
    ],
    2: [
      "≈ 2 matchs · 2 phases",
      "2 matchs appartiennent à 2 tournois qu’une sauvegarde ne contient pas",
      "2 joueurs et 2 matchs renvoient à 2 équipes absentes ici",
      "Importés : 2 joueurs, 2 équipes, 2 matchs",
    ],
    5: [
      "≈ 5 matchs · 5 phases",
      "5 matchs appartiennent à 5 tournois qu’une sauvegarde ne contient pas",
      "5 joueurs et 5 matchs renvoient à 5 équipes absentes ici",
      "Importés : 5 joueurs, 5 équipes, 5 matchs",
    ],
    21: [
      "≈ 21 matchs · 21 phases",
      "21 matchs appartiennent à 21 tournois qu’une sauvegarde ne contient pas",
      "21 joueurs et 21 matchs renvoient à 21 équipes absentes ici",
      "Importés : 21 joueurs, 21 équipes, 21 matchs",
    ],
  },
  pl: {
    1: [
      "≈ 1 mecz · 1 faza",
      "1 mecz należy do 1 turnieju, którego kopia zapasowa nie obejmuje",
      "1 gracz i 1 mecz odnoszą się do 1 drużyny, której tu nie ma",
      "Zaimportowano: 1 gracz, 1 drużyna, 1 mecz",
    ],
    2: [
      "≈ 2 mecze · 2 fazy",
      "2 mecze należą do 2 turniejów, których kopia zapasowa nie obejmuje",
      "2 graczy i 2 mecze odnoszą się do 2 drużyn, których tu nie ma",
      "Zaimportowano: 2 graczy, 2 drużyny, 2 mecze",
    ],
    5: [
      "≈ 5 meczów · 5 faz",
      "5 meczów należy do 5 turniejów, których kopia zapasowa nie obejmuje",
      "5 graczy i 5 meczów odnoszą się do 5 drużyn, których tu nie ma",
      "Zaimportowano: 5 graczy, 5 drużyn, 5 meczów",
    ],
    21: [
      "≈ 21 meczów · 21 faz",
      "21 meczów należy do 21 turniejów, których kopia zapasowa nie obejmuje",
      "21 graczy i 21 meczów odnoszą się do 21 drużyn, których tu nie ma",
      "Zaimportowano: 21 graczy, 21 drużyn, 21 meczów",
    ],
  },
  pt: {
    1: [
      "≈ 1 jogo · 1 fase",
      "1 partida pertence a 1 torneio que uma cópia de segurança não inclui",
      "1 jogador e 1 jogo referem 1 equipa que não está aqui",
      "Importados: 1 jogador, 1 equipa, 1 jogo",
    ],
    2: [
      "≈ 2 jogos · 2 fases",
      "2 partidas pertencem a 2 torneios que uma cópia de segurança não inclui",
      "2 jogadores e 2 jogos referem 2 equipas que não estão aqui",
      "Importados: 2 jogadores, 2 equipas, 2 jogos",
    ],
    5: [
      "≈ 5 jogos · 5 fases",
      "5 partidas pertencem a 5 torneios que uma cópia de segurança não inclui",
      "5 jogadores e 5 jogos referem 5 equipas que não estão aqui",
      "Importados: 5 jogadores, 5 equipas, 5 jogos",
    ],
    21: [
      "≈ 21 jogos · 21 fases",
      "21 partidas pertencem a 21 torneios que uma cópia de segurança não inclui",
      "21 jogadores e 21 jogos referem 21 equipas que não estão aqui",
      "Importados: 21 jogadores, 21 equipas, 21 jogos",
    ],
  },
  "pt-BR": {
    1: [
      "≈ 1 partida · 1 fase",
      "1 partida pertence a 1 torneio que um backup não inclui",
      "1 jogador e 1 partida se referem a 1 time que não está aqui",
      "Importados: 1 jogador, 1 time, 1 partida",
    ],
    2: [
      "≈ 2 partidas · 2 fases",
      "2 partidas pertencem a 2 torneios que um backup não inclui",
      "2 jogadores e 2 partidas se referem a 2 times que não estão aqui",
      "Importados: 2 jogadores, 2 times, 2 partidas",
    ],
    5: [
      "≈ 5 partidas · 5 fases",
      "5 partidas pertencem a 5 torneios que um backup não inclui",
      "5 jogadores e 5 partidas se referem a 5 times que não estão aqui",
      "Importados: 5 jogadores, 5 times, 5 partidas",
    ],
    21: [
      "≈ 21 partidas · 21 fases",
      "21 partidas pertencem a 21 torneios que um backup não inclui",
      "21 jogadores e 21 partidas se referem a 21 times que não estão aqui",
      "Importados: 21 jogadores, 21 times, 21 partidas",
    ],
  },
  ru: {
    1: [
      "≈ 1 матч · 1 стадия",
      "1 матч относится к 1 турниру, которого нет в резервной копии",
      "1 игрок и 1 матч ссылаются на 1 команду, которой здесь нет",
      "Импортировано: 1 игрок, 1 команда, 1 матч",
    ],
    2: [
      "≈ 2 матча · 2 стадии",
      "2 матча относятся к 2 турнирам, которых нет в резервной копии",
      "2 игрока и 2 матча ссылаются на 2 команды, которых здесь нет",
      "Импортировано: 2 игрока, 2 команды, 2 матча",
    ],
    5: [
      "≈ 5 матчей · 5 стадий",
      "5 матчей относятся к 5 турнирам, которых нет в резервной копии",
      "5 игроков и 5 матчей ссылаются на 5 команд, которых здесь нет",
      "Импортировано: 5 игроков, 5 команд, 5 матчей",
    ],
    21: [
      "≈ 21 матч · 21 стадия",
      "21 матч относится к 21 турниру, которого нет в резервной копии",
      "21 игрок и 21 матч ссылаются на 21 команду, которой здесь нет",
      "Импортировано: 21 игрок, 21 команда, 21 матч",
    ],
  },
  tr: {
    1: [
      "≈ 1 maç · 1 aşama",
      "1 maç, bir yedeğin içermediği 1 turnuvaya ait",
      "1 oyuncu ve 1 maç, burada olmayan 1 takıma bağlı",
      "1 oyuncu, 1 takım, 1 maç içe aktarıldı",
    ],
    2: [
      "≈ 2 maç · 2 aşama",
      "2 maç, bir yedeğin içermediği 2 turnuvaya ait",
      "2 oyuncu ve 2 maç, burada olmayan 2 takıma bağlı",
      "2 oyuncu, 2 takım, 2 maç içe aktarıldı",
    ],
    5: [
      "≈ 5 maç · 5 aşama",
      "5 maç, bir yedeğin içermediği 5 turnuvaya ait",
      "5 oyuncu ve 5 maç, burada olmayan 5 takıma bağlı",
      "5 oyuncu, 5 takım, 5 maç içe aktarıldı",
    ],
    21: [
      "≈ 21 maç · 21 aşama",
      "21 maç, bir yedeğin içermediği 21 turnuvaya ait",
      "21 oyuncu ve 21 maç, burada olmayan 21 takıma bağlı",
      "21 oyuncu, 21 takım, 21 maç içe aktarıldı",
    ],
  },
  uk: {
    1: [
      "≈ 1 матч · 1 стадія",
      "1 матч належить до 1 турніру, якого немає в резервній копії",
      "1 гравець і 1 матч посилаються на 1 команду, якої тут немає",
      "Імпортовано: 1 гравець, 1 команда, 1 матч",
    ],
    2: [
      "≈ 2 матчі · 2 стадії",
      "2 матчі належать до 2 турнірів, яких немає в резервній копії",
      "2 гравці і 2 матчі посилаються на 2 команди, яких тут немає",
      "Імпортовано: 2 гравці, 2 команди, 2 матчі",
    ],
    5: [
      "≈ 5 матчів · 5 стадій",
      "5 матчів належать до 5 турнірів, яких немає в резервній копії",
      "5 гравців і 5 матчів посилаються на 5 команд, яких тут немає",
      "Імпортовано: 5 гравців, 5 команд, 5 матчів",
    ],
    21: [
      "≈ 21 матч · 21 стадія",
      "21 матч належить до 21 турніру, якого немає в резервній копії",
      "21 гравець і 21 матч посилаються на 21 команду, якої тут немає",
      "Імпортовано: 21 гравець, 21 команда, 21 матч",
    ],
  },
};

describe("plural texts read as each language says them", () => {
  const at = (n: number) => ({ tournamentMatches: n, tournaments: n, teamPlayers: n, teamMatches: n, teams: n });
  it.each(SUPPORTED_LANGUAGES.flatMap((lang) => ([1, 2, 5, 21] as const).map((n) => ({ lang, n }))))(
    "$lang, $n",
    async ({ lang, n }) => {
      await setLanguage(lang);
      const exported = outsideReferenceTexts(at(n), "export");
      const imported = outsideReferenceTexts(at(n), "import");
      expect([
        i18n.t("tournaments:format.summary", { count: n, stages: i18n.t("tournaments:format.stages", { count: n }) }),
        sayNow(exported[1]!),
        sayNow(imported[2]!),
        sayNow(importedText({ players: n, teams: n, matches: n })),
      ]).toEqual(SAID[lang][n]);
    },
  );
});

describe("dates are in the chosen language, not the web view's", () => {
  // Noon UTC: 18 December in every zone the program runs in.
  const day = Date.UTC(2026, 11, 18, 12, 0);
  it.each([
    { lang: "de", month: "Dez." },
    { lang: "ru", month: "дек." },
    { lang: "en", month: "Dec" },
  ] as const)("$lang writes December as $month on every screen", async ({ lang, month }) => {
    await setLanguage(lang);
    for (const text of [
      formatDate(day, { day: "numeric", month: "short" }),
      whenText(day, lang),
      formatDay(day, lang),
      upNextTime(day, lang),
    ])
      expect(text).toContain(month);
  });

  it("follows a switch of language without being told", async () => {
    await setLanguage("de");
    const de = formatDate(day, { day: "numeric", month: "long" });
    await setLanguage("ru");
    expect([de, formatDate(day, { day: "numeric", month: "long" })]).toEqual(["18. Dezember", "18 декабря"]);
  });
});
