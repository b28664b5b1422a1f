// jsdom lays nothing out: every box is made to measure as a window, so virtualised lists draw
// their first rows, and scrolling into view does nothing.
export function measureBoxesAsAWindow(): void {
  Element.prototype.scrollIntoView = () => {};
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 800 });
  Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 1000 });
}
