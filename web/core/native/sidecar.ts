// The program's commands about the sidecar it starts and watches.
import { invoke } from "./bridge";

/** The port the program started its sidecar on. */
export const gsiPort = () => invoke<number>("gsi_port");

/** Starts the sidecar again on `port`; resolves with the port it then listens on. */
export const moveSidecarPort = (port: number) => invoke<number>("move_sidecar_port", { port });

/** What the program does about its sidecar, as it replies (null when it does not start one). */
export const sidecarState = () => invoke<unknown>("sidecar_state");
