import { OUR_STATUS } from "../../test/fakeSidecar";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { initI18n } from "../../core/i18n";
import { ToastProvider } from "../../ui/toast";
import { installSqlFake } from "../../test/sqlFake";
import { renderScreen } from "../../test/renderScreen";
import { resetDbForTests } from "../../core/db/db";
import { CamerasPage } from "./CamerasPage";

vi.mock("../feed/useGsiState", () => ({ useGsiState: () => ({ snapshot: null, ws: "closed" }) }));

const SLOW = 30_000;
type Reply = { status: number; body?: unknown };
type Route = (method: string, url: string, body: unknown) => Reply | undefined;

// The sidecar's record before any session.
const NO_SESSION = { room: null, assignments: [], delayMs: 0, restore: null };

// The sidecar's record and the relay's answers, as fetch sees them; `ours()` false has another
// program answer the watch's status.
function serve(route: Route, ours: () => boolean = () => true) {
  const calls: { method: string; url: string }[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const method = init.method ?? "GET";
    // The sidecar's watch asks its status before the screen reads.
    if (url.endsWith(":9940/status")) return new Response(JSON.stringify(ours() ? OUR_STATUS : {}));
    calls.push({ method, url });
    const r = route(method, url, init.body ? JSON.parse(String(init.body)) : undefined) ?? {
      status: 404,
      body: { error: "not_found" },
    };
    return new Response(r.body === undefined ? null : JSON.stringify(r.body), { status: r.status });
  });
  return calls;
}

const room = { server: "http://127.0.0.1:9950", roomId: "r1", token: "t1" };
const slot = { slotId: "0a1b2c3d4e5f", label: "kestrel", steamid: "76561198047213650" };

beforeAll(async () => {
  await initI18n();
});
beforeEach(async () => {
  resetDbForTests();
  await installSqlFake();
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const show = () =>
  renderScreen(
    <ToastProvider>
      <CamerasPage />
    </ToastProvider>,
  );

describe("cameras screen", () => {
  it(
    "offers a retry when the first read fails, and shows the session once the sidecar answers",
    async () => {
      let up = false;
      serve((_method, url) =>
        url.endsWith("/cameras/session") ? (up ? { status: 200, body: NO_SESSION } : { status: 503 }) : undefined,
      );
      show();
      await screen.findByText("The camera session could not be read from the sidecar.");
      up = true;
      fireEvent.click(screen.getByRole("button", { name: "Retry" }));
      await screen.findByText("No camera session");
      expect(screen.queryByText("Retry")).toBeNull();
    },
    SLOW,
  );

  it(
    "a read that failed while another program answered is asked again once the sidecar answers",
    async () => {
      let ours = false;
      serve(
        (_method, url) =>
          url.endsWith("/cameras/session") ? { status: 200, body: ours ? NO_SESSION : {} } : undefined,
        () => ours,
      );
      show();
      await screen.findByText("The camera session could not be read from the sidecar.");
      ours = true;
      await screen.findByText("No camera session", undefined, { timeout: 8000 });
    },
    SLOW,
  );

  it(
    "reports a room that cannot be ended and keeps the session, then ends it",
    async () => {
      let record: unknown = { room, assignments: [slot], delayMs: 2000 };
      let relayUp = false;
      const calls = serve((method, url) => {
        if (url.endsWith("/cameras/session")) {
          if (method === "DELETE") record = NO_SESSION;
          return { status: 200, body: record };
        }
        if (url.endsWith("/cams/rooms/r1") && method === "DELETE")
          return relayUp ? { status: 204 } : { status: 500, body: { error: "x" } };
        return undefined;
      });
      show();
      await screen.findByText("kestrel");
      // Inside the program the host receives the cameras: the tile waits for its player.
      expect(screen.getByText("Waiting for player…")).toBeInTheDocument();
      expect((document.querySelector(".cams-delay-num") as HTMLInputElement).value).toBe("2");

      fireEvent.click(screen.getByRole("button", { name: "End session" }));
      await screen.findByText("Something went wrong. The details are in the app log.");
      expect(calls.some((c) => c.method === "DELETE" && c.url.endsWith("/cameras/session"))).toBe(false);
      expect(screen.getByText("kestrel")).toBeInTheDocument();

      relayUp = true;
      await waitFor(() => expect(screen.getByRole("button", { name: "End session" })).toBeEnabled());
      fireEvent.click(screen.getByRole("button", { name: "End session" }));
      await screen.findByText("Session ended — links are now dead");
      await screen.findByText("No camera session");
    },
    SLOW,
  );

  it(
    "pushes each delay change with the newest slots, never an older list",
    async () => {
      let record: Record<string, unknown> = { room, assignments: [slot], delayMs: 0 };
      const pushed: Record<string, unknown>[] = [];
      serve((method, url, body) => {
        if (url.endsWith("/cameras/session")) {
          if (method === "PUT") {
            pushed.push(body as Record<string, unknown>);
            const b = body as { server: string; roomId: string; token: string; assignments: unknown; delayMs: number };
            record = {
              room: { server: b.server, roomId: b.roomId, token: b.token },
              assignments: b.assignments,
              delayMs: b.delayMs,
            };
          }
          return { status: 200, body: record };
        }
        if (url.endsWith("/cams/rooms/r1") && method === "PUT")
          return { status: 200, body: { roomId: "r1", token: "t1", slots: (body as { slots: unknown }).slots } };
        return undefined;
      });
      show();
      await screen.findByText("kestrel");
      const num = document.querySelector(".cams-delay-num") as HTMLInputElement;
      fireEvent.click(screen.getByRole("button", { name: "Remove" }));
      fireEvent.change(num, { target: { value: "2.4" } });
      fireEvent.change(num, { target: { value: "-1" } });
      fireEvent.change(num, { target: { value: "300" } });
      await waitFor(() => expect(pushed).toHaveLength(4));
      await screen.findByText("No camera session");
      // Whatever order they left in, the removal is never undone and the last delay stays.
      const removalAt = pushed.findIndex((p) => (p.assignments as unknown[]).length === 0);
      for (const p of pushed.slice(removalAt)) expect(p.assignments).toEqual([]);
      expect(pushed.map((p) => p.delayMs).slice(-1)).toEqual([300000]);
      expect(record.delayMs).toBe(300000);
      expect(record.assignments).toEqual([]);
    },
    SLOW,
  );
});
