// Starting Counter-Strike 2 through HLAE from the operator's settings, in one call.
import { isCinematicsInRoundOn, prepareAo2 } from "./cinematics";
import { alog } from "./log";
import { errStr } from "./errors";
import { Failure } from "./failures";
import { installationChanged } from "./query/installation";
import { detectCs2, detectHlae, installMirvMjs, installScriptCfg, launchHlae, type LaunchArgs } from "./native/game";
import { getSettings } from "./settings";

/** What a launch could not find: the game, HLAE, or both. */
export type MissingForLaunch = "cs2" | "hlae" | "both";

/** A failed launch carries the log text of its error and the error itself, for the screen to say. */
export type LaunchResult =
  | { ok: true; offsetsMissing: number }
  | { ok: false; kind: "paths"; missing: MissingForLaunch }
  | { ok: false; kind: "error"; error: string; cause: unknown };

/** Which of the two a launch lacks, or null when both were found. */
export function missingForLaunch(cs2Found: boolean, hlaeFound: boolean): MissingForLaunch | null {
  if (cs2Found && hlaeFound) return null;
  return !cs2Found && !hlaeFound ? "both" : cs2Found ? "hlae" : "cs2";
}

const READER_NAMES = ["libplovik.so", "plovik.dll"];

/**
 * Whether a library path from the sidecar names our own memory reader: an absolute path whose
 * file name is the reader's. The host checks the file itself again before it starts HLAE.
 */
export function isReaderLibraryPath(p: unknown): p is string {
  if (typeof p !== "string" || p === "" || p.includes("\0")) return false;
  const absolute = p.startsWith("/") || /^[A-Za-z]:[\\/]/.test(p);
  const name = p.split(/[\\/]/).pop() ?? "";
  return absolute && READER_NAMES.includes(name) && !p.split(/[\\/]/).some((s) => s === "..");
}

async function prepareReader(): Promise<{ dllPath: string; offsetsMissing: number }> {
  const r = await prepareAo2();
  if (!isReaderLibraryPath(r?.dllPath)) {
    const named = JSON.stringify(r?.dllPath ?? null);
    throw new Failure("launch.reader_refused", `the sidecar named no memory reader library of ours: ${named}`, {
      path: named,
    });
  }
  return { dllPath: r.dllPath, offsetsMissing: Array.isArray(r.missing) ? r.missing.length : 0 };
}

async function runLaunch(): Promise<LaunchResult> {
  try {
    const s = await getSettings();
    const [cs2, hlae] = await Promise.all([detectCs2(s.cs2InstallDir), detectHlae(s.hlaePath)]);
    const missing = missingForLaunch(!!cs2.exe_path, !!hlae.exe_path);
    if (missing || !cs2.exe_path || !hlae.exe_path) {
      alog("launch", `blocked: ${missing === "both" ? "CS2 and HLAE" : missing === "cs2" ? "CS2" : "HLAE"} not found`);
      return { ok: false, kind: "paths", missing: missing ?? "both" };
    }
    await installMirvMjs(s.gsiPort);
    if (cs2.cfg_dir) await installScriptCfg(cs2.cfg_dir);

    const required = s.observerEngine === "ao2" || (await isCinematicsInRoundOn());
    let reader: { dllPath: string; offsetsMissing: number } | null = null;
    if (required) {
      reader = await prepareReader();
    } else {
      try {
        reader = await prepareReader();
      } catch (e) {
        alog("launch", `stats: memory reader not prepared, launching without it (${errStr(e)})`);
      }
    }
    alog("launch", `HLAE launch (engine=${s.observerEngine}${reader ? ", ao2 dll injected" : ""})`);
    const args: LaunchArgs = {
      hlae_path: hlae.exe_path,
      cs2_exe: cs2.exe_path,
      width: s.launchWidth,
      height: s.launchHeight,
      windowed: s.launchWindowed,
      borderless: s.launchBorderless,
      insecure: true,
      disable_steam_storage: s.launchDisableSteamStorage,
      tools: s.launchTools,
      netcon_port: s.netconPort,
      ...(reader ? { extra_hook_dlls: [reader.dllPath] } : {}),
    };
    await launchHlae(args);
    return { ok: true, offsetsMissing: reader?.offsetsMissing ?? 0 };
  } catch (e) {
    const error = errStr(e);
    alog("launch", `failed: ${error}`);
    return { ok: false, kind: "error", error, cause: e };
  }
}

let inFlight: Promise<LaunchResult> | null = null;

/**
 * Finds HLAE and the game, refreshes the files the launch needs, readies the memory reader when
 * an observer needs it and starts HLAE. Never rejects. While a launch runs, another call joins it
 * instead of starting a second game.
 */
export function launchCs2(): Promise<LaunchResult> {
  inFlight ??= runLaunch().finally(() => {
    inFlight = null;
    // The launch rewrites the mirv script and its cfg: every reader of the files looks again.
    void installationChanged().catch(() => {});
  });
  return inFlight;
}
