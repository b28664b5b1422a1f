// The host's store plugin over one object in memory, for tests: the operations the page uses
// on settings.json and auth.json. `onSave` sees the object each time the file would be written.
import type { FakeHandler } from "./fake-mokrel";

export function storeHandlers(
  file: Record<string, unknown>,
  onSave: (file: Record<string, unknown>) => void = () => {},
): Record<string, FakeHandler> {
  const key = (a: Record<string, unknown> | undefined) => String(a?.key);
  return {
    "plugin:store|load": () => null,
    "plugin:store|get": (a) => ({ present: key(a) in file, value: file[key(a)] ?? null }),
    "plugin:store|entries": () => Object.entries(file),
    "plugin:store|set": (a) => {
      file[key(a)] = a?.value;
      if (a?.save === true) onSave(file);
      return null;
    },
    "plugin:store|delete": (a) => delete file[key(a)],
    "plugin:store|save": () => void onSave(file),
  };
}
