import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { initI18n } from "../../core/i18n";
import { installFakeMokrel } from "../../test/fake-mokrel";
import type { Team } from "../../core/db/teams";
import { TeamSelect } from "./TeamSelect";

// Flows of many renders: a busy machine may need more than the default five seconds.
const SLOW = 30_000;

const team = (id: string, name: string, tag: string, country = "", logo: string | null = null): Team => ({
  id,
  name,
  tag,
  country,
  color: "#7c3aed",
  secondaryColor: "#7c3aed",
  logo,
  secondaryLogo: null,
  extra: "",
  createdAt: 1,
  updatedAt: 5,
});
const TEAMS = [
  team("a", "Night Owls", "OWL", "DE"),
  team("b", "Quartz Otters", "QRTZ", "BR", "logos/q.png"),
  team("c", "Zenith", "", "BR"),
];

beforeAll(async () => {
  await initI18n();
  Element.prototype.scrollIntoView = () => {};
});
beforeEach(() => {
  vi.useFakeTimers();
  installFakeMokrel({ avatar_abs_path: (a) => `/data/${String(a?.relative)}` });
});
afterEach(() => vi.useRealTimers());

function Picker({
  teams = TEAMS,
  initial = null as string | null,
  onChange = (_: string | null) => {},
  disabled = false,
}) {
  const [value, setValue] = useState(initial);
  return (
    <TeamSelect
      value={value}
      teams={teams}
      disabled={disabled}
      onChange={(id) => {
        onChange(id);
        setValue(id);
      }}
    />
  );
}

const trigger = () => document.querySelector<HTMLButtonElement>(".team-trigger")!;
const input = () => document.querySelector<HTMLInputElement>(".team-search-input");
const items = () =>
  [...document.querySelectorAll<HTMLElement>(".team-item")].map((b) => b.querySelector(".team-name")!.textContent);
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

async function openWith(key: string) {
  trigger().focus();
  fireEvent.keyDown(trigger(), { key });
  await wait(30);
}

describe("team picker", () => {
  it.each(["Enter", " ", "ArrowDown"])(
    "%j on the trigger opens the list and focuses the search after 30 ms",
    async (key) => {
      render(<Picker />);
      trigger().focus();
      fireEvent.keyDown(trigger(), { key });
      expect(input()).not.toBeNull();
      await wait(29);
      expect(document.activeElement).toBe(trigger());
      await wait(1);
      expect(document.activeElement).toBe(input());
    },
    SLOW,
  );

  it.each([
    ["", ["No team", "Night Owls", "Quartz Otters", "Zenith"]],
    ["qrtz", ["Quartz Otters"]],
    ["br", ["Quartz Otters", "Zenith"]],
    ["  ", ["Night Owls", "Quartz Otters", "Zenith"]],
  ])(
    "the query %j lists %j",
    async (q, want) => {
      render(<Picker />);
      await openWith("Enter");
      fireEvent.change(input()!, { target: { value: q } });
      expect(items()).toEqual(want);
      expect(!!document.querySelector(".team-search-clear")).toBe(q !== "");
    },
    SLOW,
  );

  it(
    "arrows stop at the ends, typing resets to the first team, Enter chooses and refocuses the trigger",
    async () => {
      const onChange = vi.fn();
      render(<Picker onChange={onChange} />);
      await openWith("ArrowDown");
      for (let i = 0; i < 5; i++) fireEvent.keyDown(input()!, { key: "ArrowDown" });
      expect(document.querySelector(".team-item.focused .team-name")).toHaveTextContent("Zenith");
      for (let i = 0; i < 5; i++) fireEvent.keyDown(input()!, { key: "ArrowUp" });
      expect(document.querySelector(".team-item.focused .team-name")).toHaveTextContent("Night Owls");
      fireEvent.keyDown(input()!, { key: "ArrowDown" });
      fireEvent.change(input()!, { target: { value: "o" } });
      expect(document.querySelector(".team-item.focused .team-name")).toHaveTextContent("Night Owls");
      fireEvent.keyDown(input()!, { key: "ArrowDown" });
      fireEvent.keyDown(input()!, { key: "Enter" });
      expect(onChange).toHaveBeenCalledWith("b");
      expect(input()).toBeNull();
      expect(document.activeElement).toBe(trigger());
      expect(trigger()).toHaveTextContent("Quartz OttersQRTZ");
    },
    SLOW,
  );

  it(
    "no results: the text shows and Enter chooses nothing",
    async () => {
      const onChange = vi.fn();
      render(<Picker onChange={onChange} />);
      await openWith("Enter");
      fireEvent.change(input()!, { target: { value: "nothing" } });
      expect(screen.getByText("No results")).toBeInTheDocument();
      fireEvent.keyDown(input()!, { key: "Enter" });
      expect(onChange).not.toHaveBeenCalled();
    },
    SLOW,
  );

  it(
    "Escape closes, gives the focus to the trigger, and the next opening starts with an empty query",
    async () => {
      render(<Picker />);
      await openWith("Enter");
      fireEvent.change(input()!, { target: { value: "zen" } });
      fireEvent.keyDown(input()!, { key: "Escape" });
      expect(input()).toBeNull();
      expect(document.activeElement).toBe(trigger());
      await openWith("Enter");
      expect(input()).toHaveValue("");
    },
    SLOW,
  );

  it(
    "an empty list reads No teams yet and offers the hint",
    async () => {
      render(<Picker teams={[]} />);
      expect(trigger()).toHaveTextContent("No teams yet");
      await openWith("Enter");
      expect(items()).toEqual(["No team"]);
      expect(screen.getByText("No teams created yet. Create one in the Teams page.")).toBeInTheDocument();
    },
    SLOW,
  );

  it(
    "a deleted team's id shows No team and marks nothing; choosing No team sends null",
    async () => {
      const onChange = vi.fn();
      render(<Picker initial="gone" onChange={onChange} />);
      expect(trigger()).toHaveTextContent("No team");
      await openWith("Enter");
      expect(document.querySelector(".team-item.active")).toBeNull();
      fireEvent.click(screen.getAllByText("No team").at(-1)!);
      expect(onChange).toHaveBeenCalledWith(null);
    },
    SLOW,
  );

  it(
    "disabled: neither a click nor a key opens it",
    async () => {
      render(<Picker disabled />);
      fireEvent.click(trigger());
      fireEvent.keyDown(trigger(), { key: "Enter" });
      await wait(30);
      expect(input()).toBeNull();
    },
    SLOW,
  );

  it(
    "shows a team's logo through the asset URL with its update time",
    async () => {
      render(<Picker initial="b" />);
      await wait(40);
      expect(trigger().querySelector("img")?.getAttribute("src")).toBe("asset://localhost/%2Fdata%2Flogos%2Fq.png?t=5");
    },
    SLOW,
  );
});
