// The submit of the sign-in and sign-up forms: one attempt at a time, then / or the error's text.
import { useState } from "react";
import { useNavigate } from "@tanstack/react-router";
import { isTransportFailure } from "../../core/account/api";
import { errorCode } from "../../core/errors";
import { useAuthErrorText } from "./useAuthErrorText";

export function useAccountSubmit() {
  const navigate = useNavigate();
  const errText = useAuthErrorText();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  /** Runs `action` when the form's checks pass; on success the route guard takes over from /. */
  async function submit(ok: boolean, action: () => Promise<unknown>): Promise<void> {
    if (busy || !ok) return;
    setError(null);
    setBusy(true);
    try {
      await action();
      await navigate({ to: "/" });
    } catch (err) {
      setError(errText(isTransportFailure(err) ? "service_unreachable" : errorCode(err, "unknown_error")));
    } finally {
      setBusy(false);
    }
  }

  return { busy, error, setError, submit };
}
