// The sidecar's x-ray settings.
import { sidecarFetch, sidecarUrl } from "../../core/sidecar";
import { failureFromBody } from "../../core/failures";
import type { XraySettings } from "./xray.rules";

export async function getXraySettings(): Promise<XraySettings> {
  const r = await sidecarFetch(sidecarUrl("/xray/settings"));
  if (r.status < 200 || r.status > 299) throw new Error(`xray settings failed (${r.status})`);
  return (await r.json()) as XraySettings;
}

export async function putXraySettings(patch: Partial<XraySettings>): Promise<XraySettings> {
  const r = await sidecarFetch(sidecarUrl("/xray/settings"), {
    method: "PUT",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(patch),
  });
  if (r.status < 200 || r.status > 299) {
    const body: unknown = await r.json().catch(() => undefined);
    throw failureFromBody(body) ?? new Error(`xray settings update failed (${r.status})`);
  }
  return (await r.json()) as XraySettings;
}
