import { beforeAll, describe, expect, it } from "vitest";
import { act, fireEvent, render } from "@testing-library/react";
import { installFakeMokrel } from "../../test/fake-mokrel";
import { i18n, initI18n, switchLanguage } from "../../core/i18n";
import { ImageDrop } from "./ImageDrop";

beforeAll(async () => {
  await initI18n();
});

describe("image field texts", () => {
  it.each([
    ["de", "PNG, JPG, WEBP, GIF oder AVIF", "Ersetzen", "Entfernen", "Wird hochgeladen…"],
    ["ru", "PNG, JPG, WEBP, GIF или AVIF", "Заменить", "Убрать", "Загрузка…"],
  ])("in %s", async (lang, types, replace, remove, uploading) => {
    await switchLanguage(i18n, lang as "de" | "ru");
    try {
      const { rerender } = render(<ImageDrop value={null} onChange={() => {}} />);
      expect(document.querySelector(".img-sub")).toHaveTextContent(types);
      let finish: (v: string) => void = () => {};
      installFakeMokrel({
        avatar_abs_path: (a) => `/data/${String(a?.relative)}`,
        save_avatar: () => new Promise<string>((r) => (finish = r)),
      });
      await act(async () => {
        fireEvent.drop(document.querySelector(".img-zone")!, {
          dataTransfer: { files: [new File([new Uint8Array([1, 2, 3])], "a.png", { type: "image/png" })] },
        });
        await new Promise((r) => setTimeout(r, 50));
      });
      expect(document.querySelector(".img-busy")).toHaveTextContent(uploading);
      await act(async () => finish("avatars/new.png"));
      rerender(<ImageDrop value="avatars/new.png" onChange={() => {}} />);
      await act(async () => {});
      expect([...document.querySelectorAll(".img-btn")].map((b) => b.textContent!.trim())).toEqual([replace, remove]);
    } finally {
      await switchLanguage(i18n, "en");
    }
  });
});
