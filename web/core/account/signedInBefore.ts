// Whether an operator has ever been signed in on this machine: the sign-in screen greets a
// returning operator ("Welcome back") and a newcomer on a first start ("Welcome to mokrel")
// apart. Kept in the page's local storage beside the language choice; a storage that cannot be
// read counts as a first start, one that cannot be written only greets the operator as new again.
export const SIGNED_IN_BEFORE_KEY = "mokrel:signedInBefore";

export function signedInBefore(): boolean {
  try {
    return window.localStorage.getItem(SIGNED_IN_BEFORE_KEY) === "1";
  } catch {
    return false;
  }
}

export function rememberSignedIn(): void {
  try {
    window.localStorage.setItem(SIGNED_IN_BEFORE_KEY, "1");
  } catch {
    // Greeted as new once more next time.
  }
}
