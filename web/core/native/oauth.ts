// The Google sign-in's native side.
import { invoke } from "./bridge";

/** Starts the loopback listener of a Google sign-in; resolves with its callback URL. */
export const startGoogleOauthListener = () => invoke<string>("start_google_oauth_listener");
