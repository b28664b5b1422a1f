// Translation keys are typed against the English tables, so a misspelled key fails the type check.
import "i18next";

declare module "i18next" {
  interface CustomTypeOptions {
    defaultNS: "common";
    returnNull: false;
    resources: {
      common: typeof import("../i18n/en/common.json");
      auth: typeof import("../i18n/en/auth.json");
      profile: typeof import("../i18n/en/profile.json");
      settings: typeof import("../i18n/en/settings.json");
      matches: typeof import("../i18n/en/matches.json");
      coaches: typeof import("../i18n/en/coaches.json");
      tournaments: typeof import("../i18n/en/tournaments.json");
      teams: typeof import("../i18n/en/teams.json");
      players: typeof import("../i18n/en/players.json");
      huds: typeof import("../i18n/en/huds.json");
      live: typeof import("../i18n/en/live.json");
      dashboard: typeof import("../i18n/en/dashboard.json");
      autoObserver: typeof import("../i18n/en/autoObserver.json");
      autoObserver2: typeof import("../i18n/en/autoObserver2.json");
      xray: typeof import("../i18n/en/xray.json");
      replays: typeof import("../i18n/en/replays.json");
      cinematics: typeof import("../i18n/en/cinematics.json");
      stats: typeof import("../i18n/en/stats.json");
      cameras: typeof import("../i18n/en/cameras.json");
      failures: typeof import("../i18n/en/failures.json");
    };
  }
}
