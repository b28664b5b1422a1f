// Rules of the sign-in screens that are not layout.

/** E-mail as it is sent: trimmed and lower-cased. */
export function normaliseEmail(email: string): string {
  return email.trim().toLowerCase();
}

// The shape a browser's e-mail field accepts: a local part, "@", and dot-separated labels.
const EMAIL_RE =
  /^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$/;

/** True for a present, well-formed e-mail (surrounding blanks allowed). */
export function isEmail(email: string): boolean {
  return EMAIL_RE.test(email.trim());
}

export const HANDLE_MIN = 3;
export const HANDLE_MAX = 24;
export const HANDLE_PATTERN = "[A-Za-z0-9_]{3,24}";
const HANDLE_RE = new RegExp(`^${HANDLE_PATTERN}$`);
export const PASSWORD_MIN = 8;

/** True for a handle of 3 to 24 ASCII letters, digits and underscores (surrounding blanks allowed). */
export function isHandle(handle: string): boolean {
  return HANDLE_RE.test(handle.trim());
}

export function canSignIn(f: { email: string; password: string }): boolean {
  return isEmail(f.email) && f.password !== "";
}

export function canSignUp(f: { email: string; handle: string; password: string }): boolean {
  return isEmail(f.email) && isHandle(f.handle) && f.password.length >= PASSWORD_MIN;
}

/**
 * The handle offered for an e-mail: its part before the first "@", lower-cased, every character
 * other than a-z, 0-9 and "_" made "_", at most 24 characters.
 */
export function suggestHandle(email: string): string {
  const at = email.indexOf("@");
  const local = (at < 0 ? email : email.slice(0, at)).toLowerCase();
  return Array.from(local, (c) => (/^[a-z0-9_]$/.test(c) ? c : "_"))
    .join("")
    .slice(0, HANDLE_MAX);
}

/** The handle field's value after the e-mail field is left: a suggestion only into an empty field. */
export function handleAfterEmailBlur(email: string, handle: string): string {
  return handle === "" && email !== "" ? suggestHandle(email) : handle;
}
