import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider, useToast, type ToastKind } from "./toast";
import { Failure, saidFailure, saidJoin, saidText, type Said } from "../core/failures";
import { i18n, initI18n, switchLanguage } from "../core/i18n";

// A toast of a name, said as it is in every language.
const named = (text: string): Said => saidJoin([text], "");

let show: ReturnType<typeof useToast>;
const toast = (text: string, kind?: ToastKind) => show(named(text), kind);
function Grab() {
  show = useToast();
  return null;
}

function shown() {
  return screen.queryAllByRole("status").map((e) => e.textContent);
}

beforeAll(() => initI18n());
beforeEach(() => {
  vi.useFakeTimers();
  render(
    <ToastProvider>
      <Grab />
    </ToastProvider>,
  );
});
afterEach(() => vi.useRealTimers());

describe("toasts", () => {
  it("shows at most three, newest last, a fourth pushing the oldest out at once", () => {
    act(() => ["one", "two", "three", "four"].forEach((m) => toast(m)));
    expect(shown()).toEqual(["two", "three", "four"]);
  });

  it("a failure stays until read: no time takes it, newer toasts push out the others first", () => {
    act(() => toast("launch failed", "bad"));
    act(() => void vi.advanceTimersByTime(10 * 60 * 1000));
    expect(shown()).toEqual(["launch failed"]);
    act(() => ["one", "two", "three"].forEach((m) => toast(m)));
    expect(shown()).toEqual(["launch failed", "two", "three"]);
    act(() => void vi.advanceTimersByTime(2500));
    expect(shown()).toEqual(["launch failed"]);
    fireEvent.click(screen.getByText("launch failed"));
    expect(shown()).toEqual([]);
    // Only failures shown: the oldest makes room.
    act(() => ["f1", "f2", "f3", "f4"].forEach((m) => toast(m, "bad")));
    expect(shown()).toEqual(["f2", "f3", "f4"]);
  });

  it.each<{ kind: ToastKind | undefined; gone: number }>([
    { kind: undefined, gone: 2500 },
    { kind: "info", gone: 2500 },
    { kind: "good", gone: 2500 },
  ])("a $kind toast stays $gone ms", ({ kind, gone }) => {
    act(() => toast("m", kind));
    act(() => void vi.advanceTimersByTime(gone - 1));
    expect(shown()).toEqual(["m"]);
    act(() => void vi.advanceTimersByTime(1));
    expect(shown()).toEqual([]);
  });

  it("a click removes a toast at once and its timer later does nothing", () => {
    act(() => {
      toast("a", "bad");
      toast("b", "good");
    });
    fireEvent.click(screen.getByText("a"));
    expect(shown()).toEqual(["b"]);
    act(() => void vi.advanceTimersByTime(2500));
    expect(shown()).toEqual([]);
    act(() => toast("c", "info"));
    act(() => void vi.advanceTimersByTime(1600));
    expect(shown()).toEqual(["c"]);
  });

  it("a provider that goes away leaves no removal timer behind", () => {
    act(() => toast("late", "good"));
    cleanup();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("draws each kind with its class", () => {
    act(() => {
      toast("x", "good");
      toast("y", "bad");
    });
    expect(screen.getByText("x")).toHaveClass("toast", "toast-good");
    expect(screen.getByText("y")).toHaveClass("toast-bad");
  });
});

describe("a shown toast after a switch of language", () => {
  it("is said again in the new language, a failure with its values and a sentence alike", async () => {
    vi.useRealTimers();
    await switchLanguage(i18n, "de");
    const notSaved = saidFailure(
      new Failure("store.not_saved", "write settings.json: Is a directory", { file: "settings.json" }),
    );
    act(() => {
      show(saidText("settings", "file.saveFailed", { error: notSaved }), "bad");
      show(saidText("common", "save"), "good");
    });
    const german = shown();
    expect(german[0]).toContain("settings.json konnte nicht gespeichert werden");
    expect(german[1]).toBe("Speichern");
    await act(() => switchLanguage(i18n, "ru"));
    const russian = shown();
    expect(russian[0]).toContain("Не удалось сохранить settings.json");
    expect(russian[0]).not.toContain("gespeichert");
    expect(russian[1]).toBe("Сохранить");
    await act(() => switchLanguage(i18n, "en"));
  });
});

describe("useToast outside its provider", () => {
  it("raises", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Grab />)).toThrow("useToast must be used inside <ToastProvider>");
  });
});
