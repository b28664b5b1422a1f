// The web view's local storage, for the copies that the live screens keep; a storage that
// refuses (private mode, quota) reads as empty and ignores writes.

export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: unknown): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    /* nothing kept: the sidecar still has the value */
  }
}
