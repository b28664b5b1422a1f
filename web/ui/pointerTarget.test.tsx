import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { RowActions } from "../data/widgets/RowActions";
import { EditorModal } from "./EditorModal";

// The web view reads the element under a still pointer again when the window-sized probe under
// it scrolls: each change that puts something else under the pointer scrolls it once.
const probeMoves = () => {
  const probe = document.querySelector<HTMLElement>(".pointer-probe");
  return probe ? probe.scrollTop : null;
};

describe("the element under a still pointer is read again", () => {
  it("when a dialog opens and closes, and when a row's delete button goes", () => {
    const seen: (number | null)[] = [];
    // jsdom keeps the scroll position it is given.
    const modal = render(<EditorModal onClose={() => {}}>body</EditorModal>);
    seen.push(probeMoves());
    act(() => modal.unmount());
    seen.push(probeMoves());
    const row = render(
      <RowActions prefix="teams" editLabel="Edit" deleteLabel="Delete" onEdit={() => {}} onDelete={() => {}} />,
    );
    act(() => row.unmount());
    seen.push(probeMoves());
    expect(seen).toEqual([1, 0, 1]);
  });
});
