// The browser half of "Continue with Google": the loopback listener, the start page in the default
// browser, and the pickup events that end it.
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "@tanstack/react-router";
import { exchangeGooglePickup, googleStartUrl } from "../../core/account/account";
import { useAuth } from "../../core/account/AuthProvider";
import { useNativeEvents } from "../../core/native/useNativeEvents";
import { open } from "../../core/native/shell";
import { startGoogleOauthListener, type ListenerPage } from "../../core/native/oauth";
import { i18n } from "../../core/i18n";
import { failureFromBody, saidFailure, saidText, type Said } from "../../core/failures";

/** The listener gives up after this long, so the wait does too. */
export const GOOGLE_WAIT_MS = 10 * 60 * 1000;

export const PICKUP_EVENT = "mokrel:google-pickup";
export const PICKUP_ERROR_EVENT = "mokrel:google-pickup-error";

// The wait given up by the page itself is said as the listener says its own expiry.
const EXPIRED = saidText("failures", "google.expired");

/** The page the browser shows after the sign-in, in the language the program runs in. */
export function listenerPage(): ListenerPage {
  const t = (key: "signedIn" | "closeTab" | "failed" | "tryAgain") => i18n.t(`googlePage.${key}`, { ns: "auth" });
  return {
    lang: i18n.resolvedLanguage ?? i18n.language,
    signedIn: t("signedIn"),
    closeTab: t("closeTab"),
    failed: t("failed"),
    tryAgain: t("tryAgain"),
  };
}

/** `show` receives what to tell of a failure, or null to clear it. */
export function useGoogleSignIn(show: (said: Said | null) => void) {
  const [waiting, setWaiting] = useState(false);
  const { refresh } = useAuth();
  const navigate = useNavigate();
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef({ show, refresh, navigate });
  latest.current = { show, refresh, navigate };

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
        latest.current.show(saidFailure(err, saidText("auth", "login.googleFailed")));
        endWait();
      }
    },
    [PICKUP_ERROR_EVENT]: (e) => {
      latest.current.show(saidFailure(failureFromBody(e.payload), saidText("auth", "login.googleFailed")));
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
      latest.current.show(EXPIRED);
    }, GOOGLE_WAIT_MS);
    let loopback: string;
    try {
      loopback = await startGoogleOauthListener(listenerPage());
    } catch (e) {
      latest.current.show(saidFailure(e, saidText("auth", "login.googleFailed")));
      endWait();
      return;
    }
    try {
      await open(googleStartUrl(loopback));
    } catch (e) {
      latest.current.show(saidFailure(e, saidText("auth", "login.googleOpenFailed")));
      endWait();
    }
  }, [endWait]);

  return { waiting, start, cancel: endWait };
}
