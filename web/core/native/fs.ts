// Read-only access to files in the application's own folders (the host refuses any path
// outside them, symbolic links resolved).
import { invoke } from "./bridge";

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export function exists(path: string): Promise<boolean> {
  return invoke("plugin:fs|exists", { path });
}

export function readDir(path: string): Promise<DirEntry[]> {
  return invoke("plugin:fs|read_dir", { path });
}

export async function readFile(path: string): Promise<Uint8Array> {
  return Uint8Array.from(await invoke<number[]>("plugin:fs|read_file", { path }));
}

export function readTextFile(path: string): Promise<string> {
  return invoke("plugin:fs|read_text_file", { path });
}

/** The file's lines, without their line breaks. */
export function readTextFileLines(path: string): Promise<string[]> {
  return invoke("plugin:fs|read_text_file_lines", { path });
}
