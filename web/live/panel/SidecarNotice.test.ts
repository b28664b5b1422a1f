import i18next from "i18next";
import { initI18n } from "../../core/i18n";
import { noticeTexts } from "./SidecarNotice";

await initI18n();

describe("the notice's texts", () => {
  it.each<[string, Parameters<typeof noticeTexts>[0], { title: string; detail: string }]>([
    [
      "held, the next start waited for",
      { kind: "held", port: 9940, seconds: 4 },
      {
        title: "Another program holds port 9940.",
        detail:
          "The sidecar cannot listen there. Close that program, or choose another game-state port in Settings. Next try in 4 s.",
      },
    ],
    [
      "held, nothing waited for",
      { kind: "held", port: 9940, seconds: null },
      {
        title: "Another program holds port 9940.",
        detail: "The sidecar cannot listen there. Close that program, or choose another game-state port in Settings.",
      },
    ],
    [
      "cannot listen",
      { kind: "cannotListen", port: 9941, seconds: 2 },
      {
        title: "The sidecar cannot listen on port 9941 or on the memory reader's port.",
        detail:
          "Another program holds one of them, or the game-state port is the memory reader's own. Close that program, or choose another game-state port in Settings. Next try in 2 s.",
      },
    ],
  ])("%s", async (_n, kind, want) => {
    await i18next.changeLanguage("en");
    expect(noticeTexts(kind, i18next.t)).toEqual(want);
  });
});
