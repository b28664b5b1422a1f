// The Google sign-in's native side.
import { invoke } from "./bridge";

/** The texts of the page the browser shows once the sign-in has come back. */
export interface ListenerPage {
  lang: string;
  signedIn: string;
  closeTab: string;
  failed: string;
  tryAgain: string;
}

/** Starts the loopback listener of a Google sign-in; resolves with its callback URL. */
export const startGoogleOauthListener = (page: ListenerPage) => invoke<string>("start_google_oauth_listener", { page });
