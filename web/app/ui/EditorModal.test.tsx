import { fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { EditorModal } from "./EditorModal";
import { PopMenu } from "./PopMenu";
import { dragAction, titleBarMouseDown } from "./windowDrag";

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

describe("title-bar presses", () => {
  const bar = document.createElement("div");
  const button = document.createElement("button");
  const icon = document.createElement("span");
  button.appendChild(icon);
  const noDrag = document.createElement("div");
  noDrag.setAttribute("data-no-drag", "");
  bar.append(button, noDrag);

  it.each([
    { name: "primary press on the bar", button: 0, detail: 1, target: bar, want: "drag" },
    { name: "second press of a double click", button: 0, detail: 2, target: bar, want: "maximize" },
    { name: "a third press", button: 0, detail: 3, target: bar, want: null },
    { name: "secondary button", button: 2, detail: 1, target: bar, want: null },
    { name: "on a control", button: 0, detail: 1, target: button, want: null },
    { name: "on an icon inside a control", button: 0, detail: 2, target: icon, want: null },
    { name: "on a no-drag area", button: 0, detail: 1, target: noDrag, want: null },
  ])("$name → $want", ({ button: b, detail, target, want }) => {
    expect(dragAction({ button: b, detail, target })).toBe(want);
  });

  it("asks the host and ignores its failure", async () => {
    const ops = { startDragging: vi.fn(() => Promise.reject("no window")), toggleMaximize: vi.fn(() => Promise.resolve()) };
    const down = titleBarMouseDown(ops);
    const preventDefault = vi.fn();
    down({ button: 0, detail: 1, target: bar, preventDefault });
    down({ button: 0, detail: 2, target: bar, preventDefault });
    down({ button: 0, detail: 1, target: button, preventDefault });
    expect([ops.startDragging.mock.calls.length, ops.toggleMaximize.mock.calls.length, preventDefault.mock.calls.length]).toEqual([1, 1, 2]);
  });
});
