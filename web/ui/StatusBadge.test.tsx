import { beforeAll, describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { StatusBadge, type BadgeStatus } from "./StatusBadge";
import { initI18n } from "../core/i18n";

beforeAll(async () => {
  await initI18n();
});

describe("StatusBadge", () => {
  it.each([
    ["live", "LIVE", true],
    ["completed", "Final", false],
    ["running", "Running", true],
    ["available", "Available", false],
    // A status the badge does not know reads as available, a name of every object's too.
    ["toString" as BadgeStatus, "Available", false],
  ] as const)("%s reads %s", (status, label, pulses) => {
    const { container } = render(<StatusBadge status={status} />);
    const pill = container.querySelector(".mokbadge")!;
    expect(pill.textContent).toBe(label);
    expect(pill.classList.contains("pulse")).toBe(pulses);
  });
});
