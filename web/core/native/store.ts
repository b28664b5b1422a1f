// Key-value store files (`settings.json`, `auth.json`) in the per-application data folder,
// through the host's store plugin. Changes stay in memory until `save` writes the file.
import { invoke } from "./bridge";
import type { KvStore } from "./store-types";

export class Store implements KvStore {
  private constructor(readonly path: string) {}

  /** Reads the store from its file on first use (a missing file is an empty store). */
  static async load(path: string): Promise<Store> {
    await invoke("plugin:store|load", { path });
    return new Store(path);
  }

  private call<T>(op: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:store|${op}`, { path: this.path, ...args });
  }

  /** The stored value, undefined when the key is absent (a stored null stays null). */
  async get<T = unknown>(key: string): Promise<T | undefined> {
    const r = await this.call<{ present: boolean; value: T }>("get", { key });
    return r.present ? r.value : undefined;
  }
  set(key: string, value: unknown): Promise<void> {
    return this.call("set", { key, value: value === undefined ? null : value });
  }
  /** Sets the key and writes the file in one call; resolves once the file holds it. */
  setAndSave(key: string, value: unknown): Promise<void> {
    return this.call("set", { key, value: value === undefined ? null : value, save: true });
  }
  /** True when the key was there. */
  delete(key: string): Promise<boolean> {
    return this.call("delete", { key });
  }
  has(key: string): Promise<boolean> {
    return this.call("has", { key });
  }
  keys(): Promise<string[]> {
    return this.call("keys");
  }
  values<T = unknown>(): Promise<T[]> {
    return this.call("values");
  }
  entries<T = unknown>(): Promise<[string, T][]> {
    return this.call("entries");
  }
  length(): Promise<number> {
    return this.call("length");
  }
  clear(): Promise<void> {
    return this.call("clear");
  }
  reset(): Promise<void> {
    return this.call("reset");
  }
  /** Writes the store to its file (atomically); resolves once the file holds it. */
  save(): Promise<void> {
    return this.call("save");
  }
  /** Drops unsaved changes and reads the file again. */
  reload(): Promise<void> {
    return this.call("reload");
  }
}

/** The operator's settings (their members: ../settings.ts). */
export const SETTINGS_FILE = "settings.json";

const opened = new Map<string, Promise<Store>>();

/** The store for `path`, loaded once per page life and shared; a failed load is retried. */
export function load(path: string): Promise<Store> {
  let p = opened.get(path);
  if (!p) {
    p = Store.load(path);
    opened.set(path, p);
    p.catch(() => opened.delete(path));
  }
  return p;
}

/**
 * One key of a store file in one call, undefined when the key is absent: the host reads the file
 * on the first operation on it, so no `load` (a round trip of its own) needs to come first. For
 * a read at start, before anything has loaded the store.
 */
export async function readStoreKey<T = unknown>(path: string, key: string): Promise<T | undefined> {
  const r = await invoke<{ present: boolean; value: T }>("plugin:store|get", { path, key });
  return r.present ? r.value : undefined;
}

/** The store for `path` when it has been loaded in this page life. */
export async function getStore(path: string): Promise<Store | undefined> {
  const p = opened.get(path);
  return p ? p.catch(() => undefined) : undefined;
}

/**
 * True for the host's refusal of a store file it cannot read ("read …/<file>: not valid JSON"),
 * as opposed to the bridge or the disk failing.
 */
export function isUnreadableStoreFile(e: unknown, file: string): boolean {
  const text = e instanceof Error ? e.message : String(e);
  return /\bread /.test(text) && (text.includes(`/${file}: `) || text.includes(`\\${file}: `));
}

/**
 * Moves a store file the host cannot read aside ("<path>.unreadable-<n>", beside it) and starts
 * it empty; the host refuses a file it can read. Resolves with the name it was kept under.
 */
export async function setAside(path: string): Promise<string> {
  const kept = await invoke<string>("plugin:store|set_aside", { path });
  opened.delete(path);
  return kept;
}
