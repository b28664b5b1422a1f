import { describe, expect, it } from "vitest";
import { installFakeMokrel } from "../../test/fake-mokrel";
import { at } from "../../test/present";
import { confirm, open, save } from "./dialog";

describe("dialog", () => {
  it("sends the options as given and answers null on cancel", async () => {
    const fake = installFakeMokrel({ "plugin:dialog|open": () => null, "plugin:dialog|save": () => "/tmp/b.zip" });
    const filters = [{ name: "HUD package", extensions: ["zip"] }];
    await expect(open({ title: "Choose HUD .zip", filters, multiple: false })).resolves.toBeNull();
    await expect(save({ title: "Export mokrel data", defaultPath: "mokrel-backup-2026-12-15.zip" })).resolves.toBe(
      "/tmp/b.zip",
    );
    expect(at(fake.calls, 0, "bridge call").args).toEqual({ title: "Choose HUD .zip", filters, multiple: false });
  });

  it("asks with OK and Cancel for a confirmation", async () => {
    const fake = installFakeMokrel({ "plugin:dialog|message": () => true });
    await expect(confirm("Delete?", { title: "Are you sure?", kind: "warning" })).resolves.toBe(true);
    expect(at(fake.calls, 0, "bridge call").args).toEqual({
      message: "Delete?",
      title: "Are you sure?",
      kind: "warning",
      buttons: "OkCancel",
    });
  });
});
