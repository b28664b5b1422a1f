import { act, fireEvent, render, screen } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { getDb, resetDbForTests } from "../../core/db/db";
import { makeQueryClient } from "../../core/query/queryClient";
import { ToastProvider } from "../../ui/toast";
import { HudsScreen } from "./HudsScreen";

let sql: SqlFake;

// What an import answers: the row it listed (the fake lists it as the program does).
const reply = (slug: string, name: string, over: Record<string, unknown> = {}) => {
  const row = {
    id: `id-${slug}`,
    slug,
    name,
    version: "1.0",
    author: "",
    description: "",
    primary_color: "#ffffff",
    entry: "index.html",
    tags: [],
    size: 1536,
    install_dir: `/home/op/.local/share/mokrel/huds/${slug}`,
    installed_at: 1,
    updated_at: 1,
    ...over,
  };
  sql.raw.run(
    "INSERT INTO huds (id, slug, name, version, author, description, primary_color, entry, tags, size, installed_at, updated_at)" +
      " VALUES ($id, $slug, $name, $version, $author, $description, $primary_color, $entry, $tags, $size, $installed_at, $updated_at)",
    Object.fromEntries(Object.entries(row).map(([k, v]) => [`$${k}`, v as string | number])),
  );
  return row;
};

beforeEach(async () => {
  resetDbForTests();
  sql = await installSqlFake({
    read_hud_cards: () => ({}),
  });
});

afterEach(() => vi.useRealTimers());

const mount = () =>
  render(
    <QueryClientProvider client={makeQueryClient()}>
      <ToastProvider>
        <HudsScreen />
      </ToastProvider>
    </QueryClientProvider>,
  );

const zip = (name: string, bytes = [80, 75, 3, 4]) => new File([new Uint8Array(bytes)], name);
const drop = (files: File[]) => fireEvent.drop(document.querySelector(".huds-drop")!, { dataTransfer: { files } });

describe("HUD library drops", () => {
  it("two zips dropped install only the first, by its bytes; the card glows, then shows its size", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    sql.fake.on("import_hud_bytes", async () => {
      await gate;
      return reply("nova", "Nova");
    });
    mount();
    await screen.findByText("empty.none");
    drop([zip("Nova.ZIP", [1, 2, 3]), zip("second.zip")]);
    // A second drop while the first runs is refused, and says so.
    await act(async () => {});
    drop([zip("third.zip")]);
    expect(await screen.findByText("toast.busy")).toBeTruthy();
    release();
    const card = await screen.findByText("Nova");
    // The dropped file goes to the bridge as it is, unread.
    const sent = sql.fake.calls.filter((c) => c.cmd === "import_hud_bytes").map((c) => c.args!.bytes as File);
    expect(sent.map((f) => [f instanceof File, f.name, f.size])).toEqual([[true, "Nova.ZIP", 3]]);
    expect(card.closest(".hud-card")!.className).toContain("is-new");
    expect(screen.getByText("v1.0 · 1.5 units.kb")).toBeTruthy();
    expect(screen.getByText("toast.imported")).toBeTruthy();
  });

  it("a file that is not a zip, or over the cap, is refused before any bytes travel", async () => {
    mount();
    await screen.findByText("empty.none");
    drop([zip("readme.txt")]);
    expect(await screen.findByText("toast.onlyZip")).toBeTruthy();
    const big = zip("big.zip");
    Object.defineProperty(big, "size", { value: 104_857_601 });
    drop([big]);
    expect(await screen.findByText("The HUD package is larger than 100 MB.")).toBeTruthy();
    expect(sql.fake.calls.some((c) => c.cmd === "import_hud_bytes")).toBe(false);
  });

  it("a drop the host took the path of installs by that path; its answer may come after the drop", async () => {
    let answer!: (paths: { files: string[]; folders: string[] }) => void;
    sql.fake.on("plugin:window|take_dropped_paths", () => new Promise((r) => (answer = r)));
    sql.fake.on("import_hud", () => reply("arc", "Arc"));
    mount();
    await screen.findByText("empty.none");
    // The web view hands the page no file for such a drop.
    drop([]);
    await act(async () => {});
    drop([zip("ignored.zip")]);
    answer({ files: ["/home/op/Downloads/ARC 2.ZIP", "/home/op/b.zip"], folders: [] });
    expect(await screen.findByText("Arc")).toBeTruthy();
    expect(screen.getByText("toast.manyFiles")).toBeTruthy();
    expect(sql.fake.calls.filter((c) => c.cmd.startsWith("import_hud")).map((c) => [c.cmd, c.args])).toEqual([
      ["import_hud", { zipPath: "/home/op/Downloads/ARC 2.ZIP" }],
    ]);
  });

  it.each([
    ["a path that is no zip", { files: ["/home/op/readme.txt"], folders: [] }, "toast.onlyZip"],
    ["neither a path nor a file", { files: [], folders: [] }, "toast.noFile"],
    ["a folder only", { files: [], folders: ["/home/op/huds/arc/"] }, "toast.folder"],
    ["a file named in no UTF-8", { files: [], folders: [], unreadable: ["caf\uFFFD.zip"] }, "toast.unreadableName"],
  ])("a drop with %s is refused with its toast", async (_, paths, toast) => {
    sql.fake.on("plugin:window|take_dropped_paths", () => paths);
    mount();
    await screen.findByText("empty.none");
    drop([]);
    expect(await screen.findByText(toast)).toBeTruthy();
    expect(sql.fake.calls.some((c) => c.cmd.startsWith("import_hud"))).toBe(false);
    expect(document.querySelector(".huds-drop.is-busy")).toBeNull();
  });

  it("a list that cannot be read shows its error, and the drop zone still works", async () => {
    sql.beforeStatement = (q) => {
      if (q.startsWith("SELECT * FROM huds ORDER")) throw new Error("database is locked");
    };
    mount();
    expect((await screen.findByRole("alert")).textContent).toContain(
      "Something went wrong. The details are in the app log.",
    );
    expect(screen.queryByText("empty.loading")).toBeNull();
    expect(document.querySelector(".huds-drop")).toBeTruthy();
  });
});

describe("HUD library cards", () => {
  it("one call answers every card's colours and overlay state, and the cards show them", async () => {
    await getDb();
    reply("arc", "Arc");
    reply("nova", "Nova");
    sql.fake.on("read_hud_cards", () => ({
      arc: { colors: { version: 1, colors: [{ key: "ct", default: "#112233" }] }, overlayOpen: true },
      nova: { colors: null, overlayOpen: false },
    }));
    mount();
    const arc = (await screen.findByText("Arc")).closest(".hud-card") as HTMLElement;
    const nova = screen.getByText("Nova").closest(".hud-card") as HTMLElement;
    await vi.waitFor(() => expect(arc.querySelector('[aria-label="actions.closeOverlay"]')).toBeTruthy());
    expect(arc.querySelector('[aria-label="actions.colors"]')).toBeTruthy();
    expect(nova.querySelector('[aria-label="actions.openOverlay"]')).toBeTruthy();
    expect(nova.querySelector('[aria-label="actions.colors"]')).toBeNull();
    expect(sql.fake.calls.filter((c) => c.cmd === "read_hud_cards").map((c) => c.args)).toEqual([
      { slugs: ["arc", "nova"] },
    ]);
    expect(sql.fake.calls.some((c) => c.cmd === "read_hud_colors" || c.cmd === "is_hud_overlay_open")).toBe(false);
  });
});
