import { describe, expect, it } from "vitest";
import { installFakeMokrel } from "../../test/fake-mokrel";
import { check, PROGRESS_EVENT, type DownloadEvent } from "./updater";

describe("updater", () => {
  it("answers null when there is nothing newer", async () => {
    installFakeMokrel({ "plugin:updater|check": () => null });
    await expect(check()).resolves.toBeNull();
  });

  it("reports the progress of its own download only, and stops listening afterwards", async () => {
    const fake = installFakeMokrel({
      "plugin:updater|check": () => ({ rid: 2, currentVersion: "1.1.1", version: "1.2.0", notes: null, date: null }),
      "plugin:updater|download_and_install": () => {
        fake.emit(PROGRESS_EVENT, { rid: 2, event: "Started", contentLength: 10 });
        fake.emit(PROGRESS_EVENT, { rid: 1, event: "Progress", chunkLength: 99 });
        fake.emit(PROGRESS_EVENT, { rid: 2, event: "Progress", chunkLength: 10 });
        fake.emit(PROGRESS_EVENT, { rid: 2, event: "Finished" });
        return null;
      },
    });
    const update = await check();
    expect(update?.version).toBe("1.2.0");
    const seen: DownloadEvent[] = [];
    await update!.downloadAndInstall((e) => seen.push(e));
    expect(seen).toEqual([
      { event: "Started", data: { contentLength: 10 } },
      { event: "Progress", data: { chunkLength: 10 } },
      { event: "Finished" },
    ]);
    expect(fake.listeners(PROGRESS_EVENT)).toBe(0);
  });

  it("passes a refused signature on and stops listening", async () => {
    const fake = installFakeMokrel({
      "plugin:updater|check": () => ({ rid: 1, currentVersion: "1.1.1", version: "1.2.0", notes: "n", date: null }),
      "plugin:updater|download_and_install": () => {
        throw new Error("update signature check failed: signature does not match the file");
      },
    });
    const update = await check();
    await expect(update!.downloadAndInstall(() => {})).rejects.toMatch(/signature/);
    expect(fake.listeners(PROGRESS_EVENT)).toBe(0);
  });
});
