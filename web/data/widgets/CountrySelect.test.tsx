import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { CountrySelect, filterCountries } from "./CountrySelect";
import { ALL_COUNTRIES } from "./countries";
import { initI18n } from "../../core/i18n";
import { at } from "../../test/present";

beforeAll(async () => {
  await initI18n();
});

// Flows of many renders: a busy machine may need more than the default five seconds.
const SLOW = 30_000;

// jsdom lays nothing out: count every element as displayed, so the form order can be walked.
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, "offsetParent", {
    configurable: true,
    get() {
      return this.parentNode;
    },
  });
  Element.prototype.scrollIntoView = () => {};
});
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function Form({ initial = "", onChange = () => {} }: { initial?: string; onChange?: (c: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <form>
      <input aria-label="before" />
      <CountrySelect
        value={value}
        onChange={(c) => {
          onChange(c);
          setValue(c);
        }}
      />
      <input aria-label="after" />
    </form>
  );
}

const trigger = () => document.querySelector<HTMLButtonElement>(".country-trigger")!;
const search = () => document.querySelector<HTMLInputElement>(".country-search-input");
const tick = () => act(() => vi.advanceTimersByTime(1));
const rows = () => [...document.querySelectorAll(".country-item")];

describe("country search order", () => {
  it.each([
    ["ger", ["Germany", "Algeria", "Niger", "Nigeria"]],
    ["netherlands", ["Netherlands", "Caribbean Netherlands"]],
    ["  NETHER ", ["Netherlands", "Caribbean Netherlands"]],
    ["de", ["Germany"]],
    ["xyz", []],
  ])("%j lists %j first", (search, first) => {
    expect(
      filterCountries(ALL_COUNTRIES, search)
        .slice(0, first.length)
        .map((e) => e.name),
    ).toEqual(first);
  });
});

describe("country picker keyboard", () => {
  it(
    "typing a letter on the closed trigger opens the list searched by that letter, first entry focused",
    async () => {
      render(<Form />);
      trigger().focus();
      fireEvent.keyDown(trigger(), { key: "g" });
      await tick();
      expect(search()).toHaveValue("g");
      expect(document.activeElement).toBe(search());
      const names = rows().map((r) => r.querySelector(".country-name")!.textContent!);
      const want = filterCountries(ALL_COUNTRIES, "g").map((e) => e.name);
      expect(names).toEqual(want);
      expect(rows()[0]).toHaveClass("focused");
    },
    SLOW,
  );

  it.each([
    { shift: false, to: "after" },
    { shift: true, to: "before" },
  ])(
    "Enter then Tab (shift $shift) picks the first entry and moves the focus to $to",
    async ({ shift, to }) => {
      const onChange = vi.fn();
      render(<Form onChange={onChange} />);
      trigger().focus();
      fireEvent.keyDown(trigger(), { key: "Enter" });
      await tick();
      fireEvent.keyDown(search()!, { key: "Tab", shiftKey: shift });
      await tick();
      expect(onChange).toHaveBeenCalledWith(at(ALL_COUNTRIES, 0, "country").code);
      expect(search()).toBeNull();
      expect(document.activeElement).toBe(screen.getByLabelText(to));
    },
    SLOW,
  );

  it(
    "with no match, Enter picks nothing and Tab still closes and moves on",
    async () => {
      const onChange = vi.fn();
      render(<Form onChange={onChange} />);
      trigger().focus();
      fireEvent.keyDown(trigger(), { key: "q" });
      await tick();
      fireEvent.change(search()!, { target: { value: "qqqq" } });
      expect(screen.getByText("No matches")).toBeInTheDocument();
      fireEvent.keyDown(search()!, { key: "Enter" });
      fireEvent.keyDown(search()!, { key: "Tab" });
      await tick();
      expect(onChange).not.toHaveBeenCalled();
      expect(document.activeElement).toBe(screen.getByLabelText("after"));
    },
    SLOW,
  );

  it.each([
    { key: "k", ctrlKey: true },
    { key: "k", metaKey: true },
    { key: "k", altKey: true },
    { key: "Shift" },
    { key: "F2" },
  ])(
    "$key with modifiers %j leaves the list closed",
    async (e) => {
      render(<Form />);
      fireEvent.keyDown(trigger(), e);
      await tick();
      expect(search()).toBeNull();
    },
    SLOW,
  );

  it(
    "Escape closes the list and gives the focus back to the trigger",
    async () => {
      render(<Form />);
      trigger().focus();
      fireEvent.keyDown(trigger(), { key: "ArrowDown" });
      await tick();
      expect(document.activeElement).toBe(search());
      fireEvent.keyDown(search()!, { key: "Escape" });
      expect(search()).toBeNull();
      expect(document.activeElement).toBe(trigger());
    },
    SLOW,
  );

  it(
    "arrows stop at both ends; Enter picks the focused entry and focuses the trigger",
    async () => {
      const onChange = vi.fn();
      render(<Form onChange={onChange} />);
      fireEvent.keyDown(trigger(), { key: "n" });
      await tick();
      fireEvent.change(search()!, { target: { value: "nam" } });
      const n = rows().length;
      for (let i = 0; i < n + 3; i++) fireEvent.keyDown(search()!, { key: "ArrowDown" });
      expect(rows()[n - 1]).toHaveClass("focused");
      for (let i = 0; i < n + 3; i++) fireEvent.keyDown(search()!, { key: "ArrowUp" });
      expect(rows()[0]).toHaveClass("focused");
      expect(rows().map((r) => r.querySelector(".country-code")!.textContent)).toContain("NAM");
      fireEvent.keyDown(search()!, { key: "Enter" });
      expect(onChange).toHaveBeenCalledTimes(1);
      expect(document.activeElement).toBe(trigger());
    },
    SLOW,
  );

  it(
    "a click reopens with the last search; Enter on the trigger reopens unfiltered",
    async () => {
      render(<Form />);
      fireEvent.keyDown(trigger(), { key: "g" });
      await tick();
      fireEvent.change(search()!, { target: { value: "germ" } });
      fireEvent.keyDown(search()!, { key: "Enter" });
      expect(trigger()).toHaveTextContent("GermanyDE");
      fireEvent.click(trigger());
      await tick();
      expect(search()).toHaveValue("germ");
      fireEvent.click(trigger());
      fireEvent.keyDown(trigger(), { key: "Enter" });
      await tick();
      expect(search()).toHaveValue("");
    },
    SLOW,
  );

  it(
    "a lower-case stored value shows its entry but marks no row; clearing sends an empty text",
    async () => {
      const onChange = vi.fn();
      render(<Form initial="de" onChange={onChange} />);
      expect(trigger()).toHaveTextContent("Germany");
      fireEvent.click(trigger());
      await tick();
      expect(document.querySelector(".country-item.active")).toBeNull();
      fireEvent.click(screen.getByText("clear"));
      expect(onChange).toHaveBeenCalledWith("");
      expect(trigger()).toHaveTextContent("Select country");
    },
    SLOW,
  );
});
