// The first full-window splash of a page whose own splash is up stands in its place.
import { render } from "@testing-library/react";
import { BOOT_FRAME_ID, Splash } from "./Splash";

it("only the first full-window splash over the page's own splash skips the rise", () => {
  const boot = document.createElement("div");
  boot.id = BOOT_FRAME_ID;
  document.body.appendChild(boot);
  const continued = (ui: React.ReactElement) =>
    render(ui).container.firstElementChild!.classList.contains("splash-continued");
  expect(continued(<Splash inline />)).toBe(false);
  expect(continued(<Splash label="Signing in" />)).toBe(true);
  expect(continued(<Splash label="Signing in" />)).toBe(false);
});
