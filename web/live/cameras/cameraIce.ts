// The ICE servers a camera viewer starts with: a build setting, empty unless the build names
// some, so that nothing outside this machine is asked.
declare const __MOKREL_CAMERA_ICE_URLS__: string;

/** "stun:a, turn:b" as ICE-server entries; blanks and empty parts are dropped. */
export function iceServersFrom(urls: string): { urls: string }[] {
  return urls
    .split(",")
    .map((u) => u.trim())
    .filter(Boolean)
    .map((u) => ({ urls: u }));
}

export const DEFAULT_ICE_SERVERS = iceServersFrom(__MOKREL_CAMERA_ICE_URLS__);
