// The submit of the sign-in and sign-up forms: one attempt at a time, then / or the failure.
import { useState } from "react";
import { useNavigate } from "@tanstack/react-router";
import { saidFailure, type Said } from "../../core/failures";

export function useAccountSubmit() {
  const navigate = useNavigate();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<Said | null>(null);

  /**
   * Runs `action` when the form's checks pass (no `refusal`), else says the refusal; on success
   * the route guard takes over from /.
   */
  async function submit(refusal: Said | null, action: () => Promise<unknown>): Promise<void> {
    if (busy) return;
    setError(refusal);
    if (refusal) return;
    setBusy(true);
    try {
      await action();
      await navigate({ to: "/" });
    } catch (err) {
      setError(saidFailure(err));
    } finally {
      setBusy(false);
    }
  }

  return { busy, error, setError, submit };
}
