import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { installFakeMokrel, type FakeMokrel } from "../../test/fake-mokrel";
import { at } from "../../test/present";
import { ImageDrop } from "./ImageDrop";
import { initI18n } from "../../core/i18n";

beforeAll(async () => {
  await initI18n();
});

let fake: FakeMokrel;
beforeEach(() => {
  fake = installFakeMokrel({
    avatar_abs_path: (a) => `/data/${String(a?.relative)}`,
    save_avatar: (a) => `avatars/new.${String(a?.ext)}`,
    save_logo: (a) => `logos/new.${String(a?.ext)}`,
    save_logo_from_path: () => "logos/picked.png",
    "plugin:dialog|open": () => "/home/op/logo.png",
  });
});

const file = (name: string, type: string, bytes = [1, 2, 3]) => new File([new Uint8Array(bytes)], name, { type });
const zone = () => document.querySelector(".img-zone")!;
const drop = async (...files: File[]) => {
  await act(async () => {
    fireEvent.drop(zone(), { dataTransfer: { files } });
    await new Promise((r) => setTimeout(r, 20));
  });
};
const saves = () => fake.calls.filter((c) => c.cmd.startsWith("save_"));

describe("image drop", () => {
  it("stores the first of three dropped files under its extension and reports the stored path", async () => {
    const onChange = vi.fn();
    render(<ImageDrop value={null} onChange={onChange} />);
    await drop(file("photo.JPG", "image/jpeg", [9, 8, 7]), file("b.png", "image/png"), file("c.png", "image/png"));
    expect(saves()).toHaveLength(1);
    const save = at(saves(), 0, "save call");
    expect(save.cmd).toBe("save_avatar");
    expect(save.args?.ext).toBe("jpg");
    expect([...(save.args?.bytes as Uint8Array)]).toEqual([9, 8, 7]);
    expect(onChange).toHaveBeenCalledWith("avatars/new.jpg");
  });

  it("refuses a text file with the error line and calls no command", async () => {
    const onChange = vi.fn();
    render(<ImageDrop value={null} onChange={onChange} />);
    await drop(file("notes.txt", "text/plain"));
    expect(screen.getByText("The file is not an image (PNG, JPEG, WebP, GIF or AVIF).")).toHaveClass("img-error");
    expect(saves()).toEqual([]);
    expect(onChange).not.toHaveBeenCalled();
  });

  it("a failing store keeps the value and shows the command's message", async () => {
    fake.on("save_avatar", () => {
      throw { error: "write image: disk full", code: "image.write_failed" };
    });
    const onChange = vi.fn();
    render(<ImageDrop value="avatars/old.png" onChange={onChange} />);
    await drop(file("a.png", "image/png"));
    expect(screen.getByText("The image couldn’t be saved into the data folder.")).toBeInTheDocument();
    expect(onChange).not.toHaveBeenCalled();
    expect(document.querySelector(".img-img")?.getAttribute("src")).toMatch(
      /^asset:\/\/localhost\/%2Fdata%2Favatars%2Fold\.png\?t=\d+$/,
    );
  });

  it("a drop while an image is being stored says so and stores nothing more", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    fake.on("save_avatar", async () => {
      await gate;
      return "avatars/new.png";
    });
    render(<ImageDrop value={null} onChange={() => {}} />);
    await drop(file("a.png", "image/png"));
    await drop(file("b.png", "image/png"));
    expect(
      screen.getByText("An image is still being stored: drop this one again once it is done."),
    ).toBeInTheDocument();
    release();
    await act(async () => {});
    expect(saves()).toHaveLength(1);
  });

  describe("a drop the host took the paths of", () => {
    const takes = (...files: string[]) => fake.on("plugin:window|take_dropped_paths", () => ({ files, folders: [] }));
    it.each([
      ["avatar", "/home/op/Pics/br1ar.PNG", "save_avatar_from_path"],
      ["logo", "/home/op/otters.webp", "save_logo_from_path"],
    ] as const)("a %s is stored from the first path, not from the web view's bytes", async (kind, path, cmd) => {
      takes(path, "/home/op/second.png");
      fake.on(cmd, () => `${kind}s/from-path.png`);
      const onChange = vi.fn();
      render(<ImageDrop value={null} kind={kind} onChange={onChange} />);
      await drop(file("br1ar.png", "image/png"));
      expect(saves().map((c) => [c.cmd, c.args])).toEqual([[cmd, { path }]]);
      expect(onChange).toHaveBeenCalledWith(`${kind}s/from-path.png`);
    });

    it("a path that names no image is refused before any command; the store's own refusal shows too", async () => {
      takes("/home/op/notes.txt");
      render(<ImageDrop value={null} onChange={() => {}} />);
      await drop();
      expect(screen.getByText("The file is not an image (PNG, JPEG, WebP, GIF or AVIF).")).toHaveClass("img-error");
      expect(saves()).toEqual([]);

      takes("/home/op/huge.png");
      fake.on("save_avatar_from_path", () => {
        throw { error: "Image is larger than 10 MiB", code: "image.too_large", values: { max: "10" } };
      });
      await drop();
      expect(screen.getByText("The image is larger than 10 MB.")).toHaveClass("img-error");
    });

    it("a file whose name is no UTF-8 is refused by the name it shows, and nothing is stored", async () => {
      fake.on("plugin:window|take_dropped_paths", () => ({ files: [], folders: [], unreadable: ["caf\uFFFD.png"] }));
      render(<ImageDrop value={null} onChange={() => {}} />);
      await drop(file("caf\uFFFD.png", "image/png"));
      expect(
        screen.getByText(
          "caf\uFFFD.png: the file's name is not valid text, so it cannot be opened here. Rename it and drop it again.",
        ),
      ).toHaveClass("img-error");
      expect(saves()).toEqual([]);
    });

    // Each drop says only what it itself brought: the last one's error goes.
    it("a folder, or several files, says so; the next drop clears what the last one said", async () => {
      fake.on("plugin:window|take_dropped_paths", () => ({ files: [], folders: ["/home/op/Pics"] }));
      render(<ImageDrop value={null} onChange={() => {}} />);
      await drop();
      expect(screen.getByText("Pics is a folder: folders can't be stored. Drop an image file.")).toHaveClass(
        "img-error",
      );
      expect(saves()).toEqual([]);

      takes("/home/op/notes.txt");
      await drop();
      expect(document.querySelectorAll(".img-error")).toHaveLength(1);
      expect(screen.getByText("The file is not an image (PNG, JPEG, WebP, GIF or AVIF).")).toHaveClass("img-error");

      takes("/home/op/a.png", "/home/op/b.png");
      fake.on("save_avatar_from_path", () => "avatars/a.png");
      await drop();
      expect(saves().map((c) => c.args)).toEqual([{ path: "/home/op/a.png" }]);
      expect(screen.getByText("Several files dropped: only a.png is stored.")).toHaveClass("img-error");
    });

    it("a drop with neither a path nor a file says so and stores nothing", async () => {
      takes();
      const onChange = vi.fn();
      render(<ImageDrop value={null} onChange={onChange} />);
      await drop();
      expect(screen.getByText("The drop brought no file")).toHaveClass("img-error");
      expect(saves()).toEqual([]);
      expect(onChange).not.toHaveBeenCalled();
    });
  });

  it("picks a logo through the file dialog with the image filter", async () => {
    const onChange = vi.fn();
    render(<ImageDrop value={null} kind="logo" onChange={onChange} />);
    await act(async () => {
      fireEvent.click(zone());
    });
    const dialog = fake.calls.find((c) => c.cmd === "plugin:dialog|open");
    expect(dialog?.args).toMatchObject({
      title: "Choose logo",
      multiple: false,
      filters: [{ name: "Image", extensions: ["png", "jpg", "jpeg", "webp", "gif", "avif"] }],
    });
    expect(fake.calls.find((c) => c.cmd === "save_logo_from_path")?.args).toEqual({ path: "/home/op/logo.png" });
    expect(onChange).toHaveBeenCalledWith("logos/picked.png");
  });

  it.each(["{Enter}", " "])("an empty field is reached with Tab and %j picks a file", async (key) => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(
      <>
        <input aria-label="before" />
        <ImageDrop value={null} kind="logo" onChange={onChange} label="Main logo" />
      </>,
    );
    await user.click(screen.getByLabelText("before"));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Main logo" }));
    await user.keyboard(key);
    await act(async () => {});
    expect(fake.calls.filter((c) => c.cmd === "plugin:dialog|open")).toHaveLength(1);
    expect(onChange).toHaveBeenCalledWith("logos/picked.png");
  });

  it("a filled field is no tab stop of its own: Tab goes to its Replace button", async () => {
    const user = userEvent.setup();
    render(
      <>
        <input aria-label="before" />
        <ImageDrop value="logos/old.png" kind="logo" onChange={() => {}} />
      </>,
    );
    await act(async () => {});
    await user.click(screen.getByLabelText("before"));
    await user.tab();
    expect(document.activeElement?.textContent).toBe("Replace");
    expect(zone()).not.toHaveAttribute("role");
  });

  it("a cancelled dialog changes nothing and shows no error", async () => {
    fake.on("plugin:dialog|open", () => null);
    const onChange = vi.fn();
    render(<ImageDrop value={null} onChange={onChange} />);
    await act(async () => {
      fireEvent.click(zone());
    });
    expect(onChange).not.toHaveBeenCalled();
    expect(document.querySelector(".img-error")).toBeNull();
  });

  it.each([
    [80, false, 14],
    [81, true, 20],
  ])("size %i: sub-line %s, icon %i px", (size, sub, icon) => {
    render(<ImageDrop value={null} onChange={() => {}} size={size} />);
    expect(!!document.querySelector(".img-sub")).toBe(sub);
    expect(document.querySelector(".img-empty svg")?.getAttribute("width")).toBe(String(icon));
  });

  it("Remove reports null", async () => {
    const onChange = vi.fn();
    render(<ImageDrop value="avatars/old.png" onChange={onChange} />);
    await act(async () => {});
    fireEvent.click(screen.getByText(/Remove/));
    expect(onChange).toHaveBeenCalledWith(null);
  });
});
