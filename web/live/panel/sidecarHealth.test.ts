import { sidecarNotice, supervisionState } from "./sidecarHealth";

describe("the sidecar notice", () => {
  it.each<[string, boolean | null, unknown, ReturnType<typeof sidecarNotice>]>([
    ["before the first answer", null, null, { kind: "answers" }],
    ["while it answers", true, { running: false, failures: 3, retryInMs: 4000 }, { kind: "answers" }],
    [
      "waiting for the next start",
      false,
      { running: false, failures: 2, retryInMs: 1500, port: 9940 },
      { kind: "retrying", seconds: 2, attempt: 2 },
    ],
    [
      "the last second before a start",
      false,
      { running: false, failures: 1, retryInMs: 0 },
      { kind: "retrying", seconds: 1, attempt: 1 },
    ],
    ["started again, not answering yet", false, { running: true, failures: 1, retryInMs: null }, { kind: "starting" }],
    ["no program to ask", false, null, { kind: "unknown" }],
    ["a reply of the wrong shape", false, "up", { kind: "unknown" }],
    ["wrong-typed members", false, { running: "yes", failures: "2", retryInMs: "900" }, { kind: "unknown" }],
  ])("%s", (_n, answers, reply, want) => expect(sidecarNotice(answers, supervisionState(reply))).toEqual(want));
});
