// @vitest-environment node
import { describe, expect, it } from "vitest";
import { droppedImageExt, MAX_IMAGE_BYTES, NOT_AN_IMAGE, TOO_LARGE } from "./imageFile";

describe("which dropped files are images", () => {
  it.each([
    { name: "photo.JPG", type: "image/jpeg", want: { ext: "jpg" } },
    { name: "logo.png", type: "", want: { ext: "png" } },
    { name: "anim.GIF", type: "image/gif", want: { ext: "gif" } },
    { name: "x.avif", type: "application/octet-stream", want: { ext: "avif" } },
    { name: "photo", type: "image/jpeg", want: { ext: "jpeg" } },
    { name: "photo", type: "image/webp", want: { ext: "webp" } },
    { name: "notes.txt", type: "text/plain", want: { error: NOT_AN_IMAGE } },
    { name: "mypng", type: "", want: { error: NOT_AN_IMAGE } },
    { name: "scan.bmp", type: "image/bmp", want: { error: NOT_AN_IMAGE } },
    { name: "photo", type: "image/bmp", want: { error: NOT_AN_IMAGE } },
    { name: "evil.png.exe", type: "", want: { error: NOT_AN_IMAGE } },
    { name: "photo", type: "", want: { error: NOT_AN_IMAGE } },
  ])("$name ($type)", ({ name, type, want }) => {
    expect(droppedImageExt({ name, type, size: 100 })).toEqual(want);
  });

  it.each([
    [MAX_IMAGE_BYTES, { ext: "png" }],
    [MAX_IMAGE_BYTES + 1, { error: TOO_LARGE }],
  ])("a file of %i bytes", (size, want) => {
    expect(droppedImageExt({ name: "a.png", type: "image/png", size })).toEqual(want);
  });
});
