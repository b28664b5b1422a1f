// A stand-in for the host's `window.__mokrel`, for tests.
import type { MokrelBridge } from "../core/native/bridge";

export type FakeHandler = (args: Record<string, unknown> | undefined) => unknown;

export interface FakeMokrel {
  /** Every call in order: command name and arguments as sent. */
  calls: { cmd: string; args: Record<string, unknown> | undefined }[];
  /**
   * Replaces or adds a command's handler. A handler that throws rejects with its text; one that
   * throws an object ({error, code, values}, as the host sends a coded error) rejects with it.
   */
  on(cmd: string, handler: FakeHandler): void;
  /** Delivers an event to every live listener of `event`. */
  emit(event: string, payload?: unknown): void;
  /** How many listeners are live for `event`. */
  listeners(event: string): number;
}

/** Installs a fake bridge on `window`; unknown commands reject with "unknown command: <name>". */
export function installFakeMokrel(handlers: Record<string, FakeHandler> = {}): FakeMokrel {
  const table = new Map(Object.entries(handlers));
  const subs = new Map<number, { event: string; fn: (p: unknown) => void }>();
  let nextId = 1;
  const fake: FakeMokrel = {
    calls: [],
    on: (cmd, h) => void table.set(cmd, h),
    emit(event, payload = null) {
      for (const s of [...subs.values()]) if (s.event === event) s.fn(payload);
    },
    listeners: (event) => [...subs.values()].filter((s) => s.event === event).length,
  };
  const bridge: MokrelBridge = {
    invoke(cmd, args) {
      fake.calls.push({ cmd, args });
      const h = table.get(cmd);
      if (!h) return Promise.reject(`unknown command: ${cmd}`);
      try {
        return Promise.resolve(h(args));
      } catch (e) {
        return Promise.reject(e instanceof Error ? e.message : typeof e === "object" && e !== null ? e : String(e));
      }
    },
    listen(event, fn) {
      const id = nextId++;
      subs.set(id, { event, fn });
      return id;
    },
    unlisten(id) {
      subs.delete(id);
    },
  };
  Object.defineProperty(window, "__mokrel", { value: Object.freeze(bridge), configurable: true, writable: true });
  return fake;
}
