// The browser half of "Continue with Google": the loopback listener, the start page in the default
// browser, and the pickup events that end it.
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "@tanstack/react-router";
import { exchangeGooglePickup, googleStartUrl } from "../../core/account/account";
import { useAuth } from "../../core/account/AuthProvider";
import { useNativeEvents } from "../../core/native/useNativeEvents";
import { open } from "../../core/native/shell";
import { startGoogleOauthListener } from "../../core/native/oauth";
import { errorCode } from "../../core/errors";
import { failureText } from "../../core/failures";

/** The listener gives up after this long, so the wait does too. */
export const GOOGLE_WAIT_MS = 10 * 60 * 1000;

export const PICKUP_EVENT = "mokrel:google-pickup";
export const PICKUP_ERROR_EVENT = "mokrel:google-pickup-error";

/**
 * `show` receives the error text (already final: codes here are shown untranslated) or null to
 * clear it; `expiredText` is shown when the wait runs out.
 */
export function useGoogleSignIn(show: (text: string | null) => void, expiredText: string) {
  const [waiting, setWaiting] = useState(false);
  const { refresh } = useAuth();
  const navigate = useNavigate();
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef({ show, expiredText, refresh, navigate });
  latest.current = { show, expiredText, refresh, navigate };

  const endWait = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    setWaiting(false);
  }, []);

  // An exchange still running when the screen closes leaves no state behind.
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      if (timer.current !== null) clearTimeout(timer.current);
    };
  }, []);

  useNativeEvents({
    [PICKUP_EVENT]: async (e) => {
      try {
        await exchangeGooglePickup(String(e.payload));
        await latest.current.refresh();
        if (alive.current) endWait();
        await latest.current.navigate({ to: "/" });
      } catch (err) {
        if (!alive.current) return;
        latest.current.show(errorCode(err, "google_exchange_failed"));
        endWait();
      }
    },
    [PICKUP_ERROR_EVENT]: (e) => {
      latest.current.show(`google_oauth: ${failureText(e.payload)}`);
      endWait();
    },
  });

  const start = useCallback(async () => {
    latest.current.show(null);
    setWaiting(true);
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setWaiting(false);
      latest.current.show(latest.current.expiredText);
    }, GOOGLE_WAIT_MS);
    try {
      const loopback = await startGoogleOauthListener();
      await open(googleStartUrl(loopback));
    } catch (e) {
      latest.current.show(`google_oauth: ${failureText(e)}`);
      endWait();
    }
  }, [endWait]);

  return { waiting, start, cancel: endWait };
}
