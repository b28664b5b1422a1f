import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { RowActions } from "../data/widgets/RowActions";
import { EditorModal } from "./EditorModal";

// The web view reads the element under a still pointer again when the window-sized probe under
// it scrolls: each change that puts something else under the pointer scrolls it once.
const probeMoves = () => {
  const probe = document.querySelector<HTMLElement>(".pointer-probe");
  return probe ? probe.scrollTop : null;
};

const rowActions = () => (
  <RowActions prefix="teams" editLabel="Edit" deleteLabel="Delete" onEdit={() => {}} onDelete={() => {}} />
);

describe("the element under a still pointer is read again", () => {
  it("when a dialog opens and closes, and before the frame after a row's delete button goes", () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
    try {
      const seen: (number | null)[] = [];
      // jsdom keeps the scroll position it is given.
      const modal = render(<EditorModal onClose={() => {}}>body</EditorModal>);
      seen.push(probeMoves());
      act(() => modal.unmount());
      seen.push(probeMoves());
      const row = render(rowActions());
      act(() => row.unmount());
      seen.push(probeMoves());
      act(() => void vi.advanceTimersToNextFrame());
      seen.push(probeMoves());
      expect(seen).toEqual([1, 0, 0, 1]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("once for a screenful of rows that go together, as a search replaces them", () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
    try {
      const rows = render(
        <>
          {Array.from({ length: 12 }, (_, i) => (
            <div key={i}>{rowActions()}</div>
          ))}
        </>,
      );
      const before = probeMoves() ?? 0;
      act(() => rows.unmount());
      act(() => void vi.advanceTimersToNextFrame());
      // Scrolled by one pixel once, not twelve times to and fro (which would end where it began).
      expect(probeMoves()).toBe(before > 0 ? 0 : 1);
    } finally {
      vi.useRealTimers();
    }
  });
});
