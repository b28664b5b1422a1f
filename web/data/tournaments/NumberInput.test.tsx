import { beforeAll, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { initI18n } from "../../core/i18n";
import { NumberInput } from "./NumberInput";

beforeAll(async () => {
  await initI18n();
});

function Field({ start, stored }: { start: number; stored: number[] }) {
  const [value, setValue] = useState(start);
  return (
    <NumberInput
      value={value}
      min={2}
      max={64}
      onChange={(v) => {
        stored.push(v);
        setValue(v);
      }}
    />
  );
}

describe("NumberInput", () => {
  // A step after typing starts from the typed number, not from the value before it.
  it.each([
    ["↑", (f: HTMLElement) => fireEvent.keyDown(f, { key: "ArrowUp" }), [17]],
    ["↓", (f: HTMLElement) => fireEvent.keyDown(f, { key: "ArrowDown" }), [15]],
    ["the up button", () => fireEvent.mouseDown(screen.getByLabelText("Increase")), [17]],
  ])("16 typed then %s stores the step from 16", (_, step, want) => {
    const stored: number[] = [];
    render(<Field start={8} stored={stored} />);
    const field = screen.getByRole("spinbutton");
    fireEvent.change(field, { target: { value: "16" } });
    step(field);
    fireEvent.mouseUp(screen.getByLabelText("Increase"));
    expect(stored).toEqual(want);
    expect((field as HTMLInputElement).value).toBe(String(want[0]));
    fireEvent.blur(field);
    expect(stored).toEqual(want);
  });

  it("a typed number past the bound steps from the bound; nothing typed steps from the value", () => {
    const stored: number[] = [];
    render(<Field start={8} stored={stored} />);
    const field = screen.getByRole("spinbutton");
    fireEvent.change(field, { target: { value: "90" } });
    fireEvent.keyDown(field, { key: "ArrowDown" });
    fireEvent.keyDown(field, { key: "ArrowUp" });
    expect(stored).toEqual([63, 64]);
  });

  it("a number typed and left for another window (Alt-Tab), which does not blur the field, is stored", () => {
    const stored: number[] = [];
    render(<Field start={8} stored={stored} />);
    const field = screen.getByRole("spinbutton");
    field.focus();
    fireEvent.change(field, { target: { value: "16" } });
    act(() => void window.dispatchEvent(new Event("blur")));
    expect(stored).toEqual([16]);
  });
});
