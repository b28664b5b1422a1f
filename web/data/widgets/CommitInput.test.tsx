import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { LEAVE_WINDOW } from "../../test/leaveWindow";
import { CommitInput } from "./CommitInput";

afterEach(() => {
  Object.defineProperty(document, "visibilityState", { configurable: true, value: "visible" });
});

describe("CommitInput", () => {
  // Leaving the program for another window does not blur the field in the web view: the typed
  // value is handed over when the window loses focus or the page goes hidden.
  it.each(LEAVE_WINDOW)("commits what was typed on %s, once", (_, leave) => {
    const onCommit = vi.fn();
    render(<CommitInput aria-label="score" text="3" onCommit={onCommit} />);
    const field = screen.getByLabelText<HTMLInputElement>("score");
    field.focus();
    fireEvent.change(field, { target: { value: "9" } });
    act(leave);
    expect(onCommit).toHaveBeenCalledWith("9");
    fireEvent.blur(field);
    act(leave);
    expect(onCommit).toHaveBeenCalledTimes(1);
  });

  it("a page shown again or a window blur with nothing typed commits nothing", () => {
    const onCommit = vi.fn();
    render(<CommitInput aria-label="score" text="3" onCommit={onCommit} />);
    act(() => {
      window.dispatchEvent(new Event("blur"));
      document.dispatchEvent(new Event("visibilitychange"));
    });
    fireEvent.change(screen.getByLabelText("score"), { target: { value: "5" } });
    act(() => document.dispatchEvent(new Event("visibilitychange")));
    expect(onCommit).not.toHaveBeenCalled();
  });
});
