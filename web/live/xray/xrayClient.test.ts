// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { getXraySettings, putXraySettings } from "./xrayClient";
import { answerWith, foreignBodies, outcomeOf } from "../../test/replyTable";

afterEach(() => vi.unstubAllGlobals());

describe("the x-ray client's replies, checked where they enter", () => {
  const right = JSON.stringify({ enabled: true, ctColor: "#5b9bd5", tColor: "#e0a040", followHud: 7 });
  const wrong = JSON.stringify({ enabled: "on", ctColor: "#5b9bd5", tColor: "#e0a040" });
  const table = [
    { what: "its right shape", body: right, want: "value" },
    ...foreignBodies(right, wrong).map(([what, body]) => ({ what, body, want: "reply.not_sidecar" })),
  ];
  it.each(table)("the settings as $what, read and after a change", async ({ body, want }) => {
    answerWith(body);
    for (const call of [() => getXraySettings(), () => putXraySettings({ smokes: true })]) {
      const got = await outcomeOf(call);
      // A member of the wrong type that may be absent is dropped; one that may be missing gets its default.
      if (want === "value") expect(got).toEqual({ value: { ...JSON.parse(right), followHud: null, smokes: false } });
      else expect(got).toEqual({ code: want });
    }
  });
});
