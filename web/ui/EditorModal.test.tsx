import { fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { EditorModal } from "./EditorModal";
import { PopMenu } from "./PopMenu";
import { barPointer } from "./windowDrag";

function Editor({ onClose, withPanel = false }: { onClose: () => void; withPanel?: boolean }) {
  const anchor = useRef<HTMLButtonElement>(null);
  const [panel, setPanel] = useState(withPanel);
  return (
    <EditorModal title="Edit player" closeLabel="Close" onClose={onClose} footer={<button>Save</button>}>
      <input aria-label="Name" />
      <button ref={anchor} onClick={() => setPanel(true)}>
        Colour
      </button>
      <PopMenu anchor={anchor.current} open={panel} onClose={() => setPanel(false)}>
        <span>panel</span>
      </PopMenu>
    </EditorModal>
  );
}

describe("EditorModal", () => {
  it("Escape anywhere in the window closes it; a press on the backdrop too, inside not", () => {
    const onClose = vi.fn();
    render(<Editor onClose={onClose} />);
    fireEvent.mouseDown(screen.getByLabelText("Name"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(document.querySelector(".editor-backdrop")!);
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it.each([
    ["typed into", () => fireEvent.input(screen.getByLabelText("Name"), { target: { value: "Quartz" } })],
    ["a choice made in", () => fireEvent.click(screen.getByText("Colour"))],
  ])("a press beside a frame with work %s it keeps the frame open; Escape and Close still close", (_, work) => {
    const onClose = vi.fn();
    render(<Editor onClose={onClose} />);
    work();
    fireEvent.mouseDown(document.querySelector(".editor-backdrop")!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("an Escape that closes an open panel does not close the editor", () => {
    const onClose = vi.fn();
    render(<Editor onClose={onClose} />);
    fireEvent.click(screen.getByText("Colour"));
    expect(screen.getByText("panel")).toBeInTheDocument();
    fireEvent.keyDown(screen.getByText("Colour"), { key: "Escape" });
    expect(screen.queryByText("panel")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByText("Colour"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("Escape closes only the newest of two open panels", () => {
    const a = document.createElement("button");
    const b = document.createElement("button");
    document.body.append(a, b);
    const outer = vi.fn();
    const inner = vi.fn();
    render(
      <>
        <PopMenu anchor={a} open onClose={outer}>
          outer
        </PopMenu>
        <PopMenu anchor={b} open onClose={inner}>
          inner
        </PopMenu>
      </>,
    );
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect([outer.mock.calls.length, inner.mock.calls.length]).toEqual([0, 1]);
    a.remove();
    b.remove();
  });

  it("only the top-most of two frames reacts to Escape", () => {
    const under = vi.fn();
    const top = vi.fn();
    render(
      <>
        <EditorModal onClose={under}>under</EditorModal>
        <EditorModal onClose={top}>top</EditorModal>
      </>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect([under.mock.calls.length, top.mock.calls.length]).toEqual([0, 1]);
  });

  it("keeps Tab inside and gives the focus back on close", () => {
    const opener = document.createElement("button");
    document.body.appendChild(opener);
    opener.focus();
    const { unmount } = render(<Editor onClose={() => {}} />);
    const name = screen.getByLabelText("Name");
    expect(document.activeElement).toBe(name);
    const save = screen.getByText("Save");
    save.focus();
    fireEvent.keyDown(save, { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close" }));
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(save);
    unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});

describe("title-bar pointer", () => {
  const bar = document.createElement("div");
  const button = document.createElement("button");
  const icon = document.createElement("span");
  button.appendChild(icon);
  const noDrag = document.createElement("div");
  noDrag.setAttribute("data-no-drag", "");
  bar.append(button, noDrag);

  const ops = () => ({
    startDragging: vi.fn(() => Promise.reject("no window")),
    toggleMaximize: vi.fn(() => Promise.resolve()),
  });
  const at = (x: number, y: number, buttons = 1) => ({ clientX: x, clientY: y, buttons });

  it.each<{ name: string; press: { button: number; target: Element }; moves: ReturnType<typeof at>[]; drags: number }>([
    {
      name: "a press that travels moves the window once",
      press: { button: 0, target: bar },
      moves: [at(11, 10), at(14, 10), at(30, 30)],
      drags: 1,
    },
    {
      name: "a press that stays put is a click",
      press: { button: 0, target: bar },
      moves: [at(11, 11), at(12, 10)],
      drags: 0,
    },
    {
      name: "moving after the button went up does nothing",
      press: { button: 0, target: bar },
      moves: [at(30, 30, 0), at(40, 40)],
      drags: 0,
    },
    { name: "the secondary button", press: { button: 2, target: bar }, moves: [at(30, 30, 2)], drags: 0 },
    { name: "a press on a control", press: { button: 0, target: button }, moves: [at(30, 30)], drags: 0 },
    { name: "a press on an icon inside a control", press: { button: 0, target: icon }, moves: [at(30, 30)], drags: 0 },
    { name: "a press on a no-drag area", press: { button: 0, target: noDrag }, moves: [at(30, 30)], drags: 0 },
  ])("$name", ({ press, moves, drags }) => {
    const o = ops();
    const p = barPointer(o);
    p.down({ ...press, clientX: 10, clientY: 10 });
    moves.forEach((m) => p.move(m));
    expect(o.startDragging).toHaveBeenCalledTimes(drags);
  });

  it.each([
    { name: "on the bar", target: bar, button: 0, want: 1 },
    { name: "on a control", target: button, button: 0, want: 0 },
    { name: "with the secondary button", target: bar, button: 2, want: 0 },
  ])("a double click $name toggles maximise $want time(s)", ({ target, button: b, want }) => {
    const o = ops();
    barPointer(o).doubleClick({ target, button: b });
    expect(o.toggleMaximize).toHaveBeenCalledTimes(want);
  });

  it("a release ends the press", () => {
    const o = ops();
    const p = barPointer(o);
    p.down({ button: 0, target: bar, clientX: 0, clientY: 0 });
    p.up();
    p.move(at(50, 50));
    expect(o.startDragging).not.toHaveBeenCalled();
  });
});
