import { act, render } from "@testing-library/react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { makeQueryClient } from "../../core/query/queryClient";
import type { HeatRound } from "./heat.types";
import { useHeatRounds } from "./heatData";
import { installFakeSidecar, Reply } from "../../test/fakeSidecar";

const round = (n: number, live = false): HeatRound => ({
  n,
  live,
  winner: live ? null : 2,
  sides: {},
  heat: { pos: {}, kills: [], nades: [] },
});

type Answer = { status: number; body?: unknown };
let answer: (url: URL) => Answer = () => ({ status: 404 });
let shown: HeatRound[] | null = null;
let sidecar: ReturnType<typeof installFakeSidecar>;
// The heat reads asked, without the sidecar watch's status polls.
const asked = () => sidecar.calls.filter((c) => c.key !== "GET /status").map((c) => c.url.pathname + c.url.search);

function Shown({ mapId, live }: { mapId: string; live: boolean }) {
  shown = useHeatRounds(mapId, live);
  return null;
}
let client: QueryClient;
function Probe(props: { mapId: string; live: boolean }) {
  return (
    <QueryClientProvider client={client}>
      <Shown {...props} />
    </QueryClientProvider>
  );
}

const heat = (_: unknown, url: URL) => {
  const a = answer(url);
  if (a.status === 0) throw new TypeError("Load failed");
  return a.status === 200 ? a.body : new Reply(a.status, a.body);
};

beforeEach(() => {
  vi.useFakeTimers();
  shown = null;
  client = makeQueryClient();
  sidecar = installFakeSidecar({
    "GET /stats/maps/m%201%2Fa/heat": heat,
    "GET /stats/maps/m1/heat": heat,
    "GET /stats/maps/m2/heat": heat,
  });
});
afterEach(() => {
  client.clear();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const flush = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
// A poll's interval, and a moment for its answer to reach the view.
const tick = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(2000);
    await vi.advanceTimersByTimeAsync(5);
  });

describe("useHeatRounds", () => {
  it("asks from the round after the last complete one, and for the whole map on the sixteenth poll", async () => {
    answer = (url) => ({
      status: 200,
      body: {
        rounds: url.search.includes("from=")
          ? [round(8, true)]
          : [1, 2, 3, 4, 5, 6, 7].map((n) => round(n)).concat(round(8, true)),
      },
    });
    render(<Probe mapId="m 1/a" live />);
    await flush();
    expect(shown?.map((r) => r.n)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    for (let i = 0; i < 15; i++) await tick();
    expect(asked()[0]).toBe("/stats/maps/m%201%2Fa/heat");
    expect(asked().slice(1, 15)).toEqual(Array(14).fill("/stats/maps/m%201%2Fa/heat?from=8"));
    expect(asked()[15]).toBe("/stats/maps/m%201%2Fa/heat");
    expect(shown?.map((r) => r.n)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
  });

  it("a finished map is fetched once, whole, without a timer", async () => {
    answer = () => ({ status: 200, body: { rounds: [round(2), round(1)] } });
    render(<Probe mapId="m1" live={false} />);
    await flush();
    await tick();
    await tick();
    expect(asked()).toEqual(["/stats/maps/m1/heat"]);
    expect(shown?.map((r) => r.n)).toEqual([1, 2]);
  });

  it("a 404 shows no rounds; a failed first poll shows none; a later failure changes nothing", async () => {
    answer = () => ({ status: 404 });
    const { rerender } = render(<Probe mapId="m1" live />);
    await flush();
    expect(shown).toEqual([]);

    answer = () => ({ status: 0 });
    rerender(<Probe mapId="m2" live />);
    await flush();
    expect(shown).toEqual([]);
    answer = () => ({ status: 200, body: { rounds: [round(1)] } });
    await tick();
    expect(shown?.map((r) => r.n)).toEqual([1]);
    answer = () => ({ status: 500 });
    await tick();
    expect(shown?.map((r) => r.n)).toEqual([1]);
  });

  it("a live map that finishes resets and fetches the whole map once", async () => {
    answer = (url) => ({
      status: 200,
      body: { rounds: url.search.includes("from=") ? [round(3, true)] : [round(1), round(2), round(3, true)] },
    });
    const { rerender } = render(<Probe mapId="m1" live />);
    await flush();
    await tick();
    answer = () => ({ status: 200, body: { rounds: [round(1), round(2), round(3)] } });
    rerender(<Probe mapId="m1" live={false} />);
    await flush();
    await tick();
    expect(asked()).toEqual(["/stats/maps/m1/heat", "/stats/maps/m1/heat?from=3", "/stats/maps/m1/heat"]);
    expect(shown?.map((r) => [r.n, r.live])).toEqual([
      [1, false],
      [2, false],
      [3, false],
    ]);
  });

  it("a live map shown again starts from the rounds the cache holds and asks only for the newer ones", async () => {
    answer = (url) => ({
      status: 200,
      body: {
        rounds: url.search.includes("from=") ? [round(3), round(4, true)] : [round(1), round(2), round(3, true)],
      },
    });
    const first = render(<Probe mapId="m1" live />);
    await flush();
    first.unmount();
    render(<Probe mapId="m1" live />);
    expect((shown as HeatRound[] | null)?.map((r) => r.n)).toEqual([1, 2, 3]);
    await flush();
    expect(asked()).toEqual(["/stats/maps/m1/heat", "/stats/maps/m1/heat?from=3"]);
    expect(shown?.map((r) => [r.n, r.live])).toEqual([
      [1, false],
      [2, false],
      [3, false],
      [4, true],
    ]);
  });
});
