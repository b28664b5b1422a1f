// The sidecar's port, asked for from the entry's third import on, beside the first check and the
// translations: its answer is then in by the time the rest of the page's code has been
// evaluated, instead of one round trip to the program after that.
import { loadSidecarPort } from "../core/sidecar";
import { startStep } from "../core/startTrace";

export const sidecarPort: Promise<void> = loadSidecarPort().then(() => startStep("sidecar port"));
