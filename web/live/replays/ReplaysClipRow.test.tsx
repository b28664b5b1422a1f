import { beforeAll, describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { initI18n, setLanguage, type Language } from "../../core/i18n";
import { ReplaysClipRow } from "./ReplaysClipRow";
import type { ReplaysClip } from "./replaysApi";

beforeAll(async () => {
  await initI18n();
});

const clip = (label: string): ReplaysClip => ({
  id: "c1",
  round: 3,
  status: "ready",
  score: 50,
  lengthMs: 5000,
  label,
  side: "CT",
});

// The sidecar writes its labels in English; the headshot parts are shown in the interface's language.
describe("a clip row's details", () => {
  it.each([
    ["de", "kill · kestrel → vortex · ak47 · headshot", "ak47 · Kopfschuss"],
    ["de", "multi · kestrel 3K · a, b, c · ak47 · 1 headshot", "a, b, c · ak47 · 1 Kopfschuss"],
    ["ru", "multi · kestrel 3K · a, b, c · ak47, deagle · 2 headshots", "a, b, c · ak47, deagle · в голову: 2"],
    ["en", "multi · kestrel 2K · a, b · awp · 2 headshots", "a, b · awp · 2 headshots"],
  ])("in %s: %s", async (lang, label, details) => {
    await setLanguage(lang as Language);
    render(<ReplaysClipRow clip={clip(label)} best={false} playingId={null} canPlay onPlay={() => {}} />);
    expect(document.querySelector(".rp-clip-details")).toHaveTextContent(details);
  });
});
