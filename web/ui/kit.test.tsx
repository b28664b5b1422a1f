import { fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { PageHeader } from "./PageHeader";
import { Select, stepHighlight, type SelectOption } from "./Select";
import { ColorPicker } from "./ColorPicker";
import { PopMenu } from "./PopMenu";
import { Splash } from "./Splash";
import { initI18n } from "../core/i18n";

beforeAll(async () => {
  await initI18n();
});

describe("Button and PageHeader", () => {
  it("builds the classes and passes attributes through", () => {
    render(
      <>
        <Button>Default</Button>
        <Button variant="danger" size="sm" className="x" type="submit" disabled>
          Del
        </Button>
      </>,
    );
    const d = screen.getByText("Default");
    expect(d.className).toBe("mokbtn default md");
    expect(d).toHaveAttribute("type", "button");
    const del = screen.getByText("Del");
    expect(del.className).toBe("mokbtn danger sm x");
    expect(del).toHaveAttribute("type", "submit");
    expect(del).toBeDisabled();
  });

  it("leaves out the subtitle and right area when not given", () => {
    const { container } = render(<PageHeader title="HUDs" />);
    expect(container.querySelector(".mokpagehead-title")?.textContent).toBe("HUDs");
    expect(container.querySelector(".mokpagehead-sub")).toBeNull();
    expect(container.querySelector(".mokpagehead-right")).toBeNull();
  });
});

describe("Splash", () => {
  it("defaults to Loading… full screen", () => {
    const { container } = render(<Splash />);
    expect(screen.getByText("Loading…")).toBeInTheDocument();
    expect(container.querySelector(".splash-full")).not.toBeNull();
    expect(screen.getByAltText("mokrel")).toBeInTheDocument();
  });
});

describe("PopMenu", () => {
  it("closes on Escape and on a press outside, not inside", () => {
    const anchor = document.createElement("button");
    document.body.appendChild(anchor);
    const onClose = vi.fn();
    render(
      <PopMenu anchor={anchor} open onClose={onClose}>
        <span>inside</span>
      </PopMenu>,
    );
    fireEvent.mouseDown(screen.getByText("inside"));
    fireEvent.mouseDown(anchor);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.body);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(2);
    anchor.remove();
  });
});

describe("Select", () => {
  const row = (label: string) => within(screen.getByRole("listbox")).getByText(label).parentElement;
  it.each([
    { name: "skips disabled, wrapping", opts: [{}, { disabled: true }, {}], from: 2, dir: 1 as const, want: 0 },
    { name: "up wraps to the end", opts: [{}, {}, { disabled: true }, {}], from: 0, dir: -1 as const, want: 3 },
    { name: "all disabled stays", opts: [{ disabled: true }, { disabled: true }], from: 1, dir: 1 as const, want: 1 },
    { name: "only itself enabled comes back to it", opts: [{ disabled: true }, {}], from: 1, dir: 1 as const, want: 1 },
  ])("stepHighlight: $name", ({ opts, from, dir, want }) => expect(stepHighlight(opts, from, dir)).toBe(want));

  function Harness({ options, initial = "" }: { options: SelectOption<string>[]; initial?: string }) {
    const [v, setV] = useState(initial);
    return (
      <>
        <Select value={v} onChange={setV} options={options} />
        <output data-testid="v">{v}</output>
      </>
    );
  }
  const opts: SelectOption<string>[] = [
    { value: "a", label: "Alpha" },
    { value: "b", label: "Beta", disabled: true },
    { value: "c", label: "Gamma" },
  ];

  it("shows the placeholder, opens with the keyboard, skips disabled rows and chooses with Enter", () => {
    render(<Harness options={opts} />);
    const btn = screen.getByRole("button");
    expect(btn).toHaveTextContent("Select…");
    expect(btn).toHaveClass("cs-select", "cs-select-md", "cs-empty");
    fireEvent.keyDown(btn, { key: "ArrowDown" });
    expect(btn).toHaveClass("cs-open");
    expect(row("Alpha")).toHaveClass("cs-hi");
    fireEvent.keyDown(btn, { key: "ArrowDown" });
    expect(row("Gamma")).toHaveClass("cs-hi");
    fireEvent.keyDown(btn, { key: "Enter" });
    expect(screen.getByTestId("v")).toHaveTextContent("c");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(btn).toHaveFocus();
    expect(btn).toHaveTextContent("Gamma");
  });

  it("opening starts on the chosen option; a disabled row cannot be chosen", () => {
    render(<Harness options={opts} initial="c" />);
    const btn = screen.getByRole("button");
    fireEvent.click(btn);
    expect(row("Gamma")).toHaveClass("cs-hi", "active");
    fireEvent.keyDown(btn, { key: "Home" });
    fireEvent.keyDown(btn, { key: "ArrowDown" });
    expect(row("Gamma")).toHaveClass("cs-hi");
    fireEvent.click(within(screen.getByRole("listbox")).getByText("Beta"));
    expect(screen.getByTestId("v")).toHaveTextContent("c");
    fireEvent.keyDown(btn, { key: "End" });
    fireEvent.keyDown(btn, { key: "Home" });
    fireEvent.keyDown(btn, { key: "Enter" });
    expect(screen.getByTestId("v")).toHaveTextContent("a");
  });

  it("with no options shows one row — and nothing can be chosen", () => {
    render(<Harness options={[]} />);
    const btn = screen.getByRole("button");
    fireEvent.click(btn);
    expect(screen.getByText("—")).toBeInTheDocument();
    fireEvent.click(screen.getByText("—"));
    fireEvent.keyDown(btn, { key: "Enter" });
    expect(screen.getByTestId("v")).toHaveTextContent("");
  });

  it("all disabled keeps the highlight on ArrowDown", () => {
    render(
      <Harness
        options={[
          { value: "x", label: "X", disabled: true },
          { value: "y", label: "Y", disabled: true },
        ]}
      />,
    );
    const btn = screen.getByRole("button");
    fireEvent.keyDown(btn, { key: "Enter" });
    fireEvent.keyDown(btn, { key: "ArrowDown" });
    expect(row("X")).toHaveClass("cs-hi");
  });
});

describe("ColorPicker", () => {
  function Harness({ initial, spy }: { initial: string; spy: (c: string) => void }) {
    const [v, setV] = useState(initial);
    return <ColorPicker value={v} onChange={(c) => (spy(c), setV(c))} />;
  }

  it("shows the first swatch's colour without # normalised and outlines that swatch", () => {
    render(<Harness initial="c026d3" spy={() => {}} />);
    const trigger = screen.getByRole("button", { name: /#C026D3/ });
    fireEvent.click(trigger);
    expect(screen.getByRole("button", { name: "#c026d3" })).toHaveClass("sel");
    expect(screen.getByRole("button", { name: "#ec4899" })).not.toHaveClass("sel");
  });

  it("applies six typed digits upper-cased, five not at all, and keeps the typed text", () => {
    const spy = vi.fn();
    render(<Harness initial="#112233" spy={spy} />);
    fireEvent.click(screen.getByRole("button", { name: /#112233/ }));
    const field = screen.getByLabelText("Hex colour") as HTMLInputElement;
    expect(field.value).toBe("112233");
    fireEvent.change(field, { target: { value: "abcde" } });
    expect(spy).not.toHaveBeenCalled();
    expect(field.value).toBe("abcde");
    fireEvent.change(field, { target: { value: "abcdef" } });
    expect(spy).toHaveBeenLastCalledWith("#ABCDEF");
    fireEvent.click(screen.getByRole("button", { name: "#22c55e" }));
    expect(spy).toHaveBeenLastCalledWith("#22C55E");
    expect(field.value).toBe("22C55E");
  });

  it("offers the eye-dropper only when the web view has one; a refusal does nothing", async () => {
    const spy = vi.fn();
    const { unmount } = render(<Harness initial="#000000" spy={spy} />);
    fireEvent.click(screen.getByRole("button", { name: /#000000/ }));
    expect(screen.queryByRole("button", { name: "Pick color from screen" })).toBeNull();
    unmount();
    let answer: Promise<{ sRGBHex: string }> = Promise.reject(new Error("cancelled"));
    answer.catch(() => {});
    (window as unknown as { EyeDropper: unknown }).EyeDropper = class {
      open() {
        return answer;
      }
    };
    try {
      render(<Harness initial="#000000" spy={spy} />);
      fireEvent.click(screen.getByRole("button", { name: /#000000/ }));
      fireEvent.click(screen.getByRole("button", { name: "Pick color from screen" }));
      await Promise.resolve();
      expect(spy).not.toHaveBeenCalled();
      answer = Promise.resolve({ sRGBHex: "#a3e635" });
      fireEvent.click(screen.getByRole("button", { name: "Pick color from screen" }));
      await vi.waitFor(() => expect(spy).toHaveBeenCalledWith("#A3E635"));
    } finally {
      delete (window as unknown as { EyeDropper?: unknown }).EyeDropper;
    }
  });
});
