// The ways an operator leaves the program without leaving a field (Alt-Tab to the game or OBS):
// the web view does not blur the field, the window loses focus or the page goes hidden.
export const LEAVE_WINDOW: [string, () => void][] = [
  ["the window losing focus", () => void window.dispatchEvent(new Event("blur"))],
  [
    "the page going hidden",
    () => {
      Object.defineProperty(document, "visibilityState", { configurable: true, value: "hidden" });
      document.dispatchEvent(new Event("visibilitychange"));
      Object.defineProperty(document, "visibilityState", { configurable: true, value: "visible" });
    },
  ],
];
