import { fireEvent, render, screen } from "@testing-library/react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { initI18n } from "../../core/i18n";
import type { SettingsProblem } from "../../core/settings";

const h = vi.hoisted(() => ({ problem: undefined as SettingsProblem | undefined, path: "/" }));
vi.mock("../../core/query/settings", () => ({ useSettingsProblem: () => ({ data: h.problem }) }));
vi.mock("@tanstack/react-router", () => ({
  useRouterState: ({ select }: { select: (s: { location: { pathname: string } }) => unknown }) =>
    select({ location: { pathname: h.path } }),
  Link: ({ to, children, className }: { to: string; children: React.ReactNode; className?: string }) => (
    <a href={to} className={className}>
      {children}
    </a>
  ),
}));

import { SettingsFileBanner } from "./SettingsFileBanner";

beforeAll(() => initI18n());

const none: SettingsProblem = { unreadable: null, wrongTyped: [], keptAside: null };

describe("the settings file banner", () => {
  it.each<{ name: string; problem: SettingsProblem | undefined; path?: string; text: string | null }>([
    { name: "not read yet", problem: undefined, text: null },
    { name: "nothing wrong", problem: none, text: null },
    { name: "wrong-typed members (Settings says them)", problem: { ...none, wrongTyped: ["gsiPort"] }, text: null },
    {
      name: "no file at all, kept aside",
      problem: { ...none, keptAside: "/cfg/settings.json.unreadable-1" },
      text: "settings.json was not a file (a folder or another kind of entry stood in its place). It is kept as /cfg/settings.json.unreadable-1, and mokrel started from the default settings.",
    },
    {
      name: "a file that cannot be read",
      problem: { ...none, unreadable: "read /cfg/settings.json: not valid JSON" },
      text: "settings.json could not be read, so mokrel runs on the default settings and leaves the file as it is. Settings can keep it aside and start from the defaults.",
    },
    {
      name: "a file that cannot be read, on Settings itself",
      problem: { ...none, unreadable: "read /cfg/settings.json: not valid JSON" },
      path: "/settings",
      text: null,
    },
  ])("$name", ({ problem, path, text }) => {
    h.problem = problem;
    h.path = path ?? "/";
    render(<SettingsFileBanner />);
    if (text === null) expect(screen.queryByRole("alert")).toBeNull();
    else expect(screen.getByRole("alert")).toHaveTextContent(text);
  });

  it("a kept-aside file is said until dismissed", () => {
    h.problem = { ...none, keptAside: "/cfg/settings.json.unreadable-1" };
    h.path = "/";
    render(<SettingsFileBanner />);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
