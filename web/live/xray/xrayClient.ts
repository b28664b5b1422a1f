// The sidecar's x-ray settings.
import { sidecarRequest } from "../../core/sidecar";
import type { XraySettings } from "./xray.rules";

export const getXraySettings = (r: { signal?: AbortSignal } = {}) =>
  sidecarRequest<XraySettings>("GET", "/xray/settings", r);

export const putXraySettings = (patch: Partial<XraySettings>) =>
  sidecarRequest<XraySettings>("PUT", "/xray/settings", { json: patch });
