// Rules of the sign-in screens that are not layout.
import { saidText, type Said } from "../../core/failures";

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

// The form's own checks say their refusals in the operator's words, as the service's codes of
// the same rules are said: the web view's own bubbles ("Please match the requested format",
// always in English) never show.
const refusal = (code: "invalid_payload" | "invalid_email" | "invalid_handle" | "password_too_short") =>
  saidText("failures", `account.${code}`);

/** Why the e-mail field cannot be sent: empty, or not well formed; null when it can. */
export function emailRefusal(email: string): Said | null {
  if (email.trim() === "") return refusal("invalid_payload");
  return isEmail(email) ? null : refusal("invalid_email");
}

/** The sign-in form's first refusal, null when it can be sent. */
export function signInRefusal(f: { email: string; password: string }): Said | null {
  if (f.email.trim() === "" || f.password === "") return refusal("invalid_payload");
  return emailRefusal(f.email);
}

/** The sign-up form's first refusal, in the order of its fields; null when it can be sent. */
export function signUpRefusal(f: { email: string; handle: string; password: string }): Said | null {
  if (f.email.trim() === "" || f.handle.trim() === "" || f.password === "") return refusal("invalid_payload");
  return (
    emailRefusal(f.email) ??
    (isHandle(f.handle) ? null : refusal("invalid_handle")) ??
    (f.password.length >= PASSWORD_MIN ? null : refusal("password_too_short"))
  );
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
