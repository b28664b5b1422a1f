// The sidecar's x-ray settings, each reply checked against its shape here.
import { sidecarRequest } from "../../core/sidecar";
import { maybe, open, orNull, v, withDefault } from "../../core/replyShape";

/** The x-ray settings record: `enabled` and the two colours make it the sidecar's. */
const xraySettingsShape = open({
  enabled: v.boolean(),
  followHud: orNull(v.string()),
  ctColor: v.string(),
  tColor: v.string(),
  smokes: withDefault(v.boolean(), false),
  effective: maybe(open({ fromHud: orNull(v.string()), ctColor: maybe(v.string()), tColor: maybe(v.string()) })),
  lastAppliedAt: v.optional(v.unknown()),
});

export type XraySettings = v.InferOutput<typeof xraySettingsShape>;

export const getXraySettings = (r: { signal?: AbortSignal } = {}) =>
  sidecarRequest("GET", "/xray/settings", xraySettingsShape, r);

export const putXraySettings = (patch: Partial<XraySettings>) =>
  sidecarRequest("PUT", "/xray/settings", xraySettingsShape, { json: patch });
