// Native file choosers and message boxes through the host's dialog plugin.
import { invoke } from "./bridge";

export interface DialogFilter {
  name: string;
  /** Without the dot: "zip"; matched in any letter case. */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  /** Choose a folder instead of a file. */
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  /** A suggested file name or path. */
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageDialogOptions {
  title?: string;
  kind?: MessageKind;
  buttons?: "Ok" | "OkCancel" | "YesNo";
}

/** The chosen path (a list with `multiple`), or null when cancelled. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { ...options });
}

/** The chosen path, or null when cancelled. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("plugin:dialog|save", { ...options });
}

/** Shows a message box; true when OK (or Yes) was pressed. */
export function message(text: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|message", { message: text, ...options });
}

/** A question with Yes and No; true for Yes. */
export function ask(text: string, options: Omit<MessageDialogOptions, "buttons"> = {}): Promise<boolean> {
  return message(text, { ...options, buttons: "YesNo" });
}

/** A question with OK and Cancel; true for OK. */
export function confirm(text: string, options: Omit<MessageDialogOptions, "buttons"> = {}): Promise<boolean> {
  return message(text, { ...options, buttons: "OkCancel" });
}
