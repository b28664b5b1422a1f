import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { initI18n } from "../../core/i18n";
import { DatePicker } from "./DatePicker";
import { localNoon, openingMonth } from "./dayValue";

// Flows of many renders: a busy machine may need more than the default five seconds.
const SLOW = 30_000;

// A zone with clock changes: 29 March 2026 is the day Berlin moves to summer time.
process.env.TZ = "Europe/Berlin";

beforeAll(async () => {
  await initI18n();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllEnvs();
});

describe("day values", () => {
  it(
    "the zone in force has a clock change on 29 March 2026",
    () => {
      expect(new Date(2026, 2, 28, 12).getTimezoneOffset()).not.toBe(new Date(2026, 2, 30, 12).getTimezoneOffset());
    },
    SLOW,
  );

  it.each([
    [2026, 2, 29],
    [2026, 2, 8],
    [2026, 9, 25],
    [2026, 10, 1],
    [2026, 0, 1],
  ])(
    "%i-%i-%i is stored as 12:00 local time",
    (y, m, d) => {
      const ms = localNoon(new Date(y, m, d, 0, 30));
      const back = new Date(ms);
      expect([back.getFullYear(), back.getMonth(), back.getDate(), back.getHours(), back.getMinutes()]).toEqual([
        y,
        m,
        d,
        12,
        0,
      ]);
      expect(localNoon(new Date(y, m, d, 23, 59))).toBe(ms);
    },
    SLOW,
  );

  it.each([
    { now: new Date(2026, 5, 10), from: undefined, to: undefined, want: new Date(2026, 5, 1) },
    { now: new Date(2026, 5, 10), from: new Date(2026, 8, 15), to: undefined, want: new Date(2026, 8, 1) },
    { now: new Date(2026, 5, 10), from: undefined, to: new Date(2026, 1, 3), want: new Date(2026, 1, 1) },
  ])(
    "the calendar opens on $want",
    ({ now, from, to, want }) => {
      expect(openingMonth(now, from, to)).toEqual(want);
    },
    SLOW,
  );
});

describe("date picker", () => {
  it(
    "picking a day sends its local noon and closes; picking it again clears",
    async () => {
      vi.useFakeTimers({ toFake: ["Date"] });
      vi.setSystemTime(new Date(2026, 2, 20, 9));
      const onChange = vi.fn();
      const { rerender } = render(<DatePicker value={null} onChange={onChange} />);
      expect(screen.getByText("Pick a date")).toBeInTheDocument();
      expect(document.querySelector(".date-clear")).toBeNull();
      fireEvent.click(document.querySelector(".date-trigger")!);
      fireEvent.click(screen.getByRole("button", { name: /March 29th, 2026/ }));
      const picked = new Date(2026, 2, 29, 12).getTime();
      expect(onChange).toHaveBeenLastCalledWith(picked);
      expect(document.querySelector(".date-pop")).toBeNull();

      rerender(<DatePicker value={picked} onChange={onChange} />);
      fireEvent.click(document.querySelector(".date-trigger")!);
      fireEvent.click(screen.getByRole("button", { name: /March 29th, 2026/ }));
      expect(onChange).toHaveBeenLastCalledWith(null);
    },
    SLOW,
  );

  it(
    "the clear control sends null without opening the calendar",
    () => {
      const onChange = vi.fn();
      render(<DatePicker value={new Date(2026, 0, 5, 12).getTime()} onChange={onChange} />);
      fireEvent.click(screen.getByLabelText("Clear date"));
      expect(onChange).toHaveBeenCalledWith(null);
      expect(document.querySelector(".date-pop")).toBeNull();
    },
    SLOW,
  );

  it(
    "an empty placeholder stays empty; 0 counts as no day",
    () => {
      render(<DatePicker value={0} onChange={() => {}} placeholder="" />);
      expect(document.querySelector(".date-placeholder")?.textContent).toBe("");
      expect(document.querySelector(".date-clear")).toBeNull();
    },
    SLOW,
  );

  it(
    "opens on the current month whatever the value; months before fromDate cannot be reached",
    async () => {
      vi.useFakeTimers({ toFake: ["Date"] });
      vi.setSystemTime(new Date(2026, 4, 20, 9));
      render(
        <DatePicker value={new Date(2025, 0, 5, 12).getTime()} onChange={() => {}} fromDate={new Date(2026, 4, 15)} />,
      );
      fireEvent.click(document.querySelector(".date-trigger")!);
      await act(async () => {});
      expect(screen.getByText("May 2026")).toBeInTheDocument();
      expect(screen.getByRole("button", { name: /previous/i })).toHaveAttribute("aria-disabled", "true");
      expect(screen.getByRole("button", { name: /May 1st, 2026/ })).toBeEnabled();
      expect(screen.queryByRole("button", { name: /April 30th, 2026/ })).toBeNull();
    },
    SLOW,
  );
});
