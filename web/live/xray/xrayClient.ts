// The sidecar's x-ray settings.
import { SIDECAR_URL } from "../../app/sidecarUrl";
import type { XraySettings } from "./xray.rules";

const base = (port: number) => (port === 9940 ? SIDECAR_URL : `http://127.0.0.1:${port}`);

export async function getXraySettings(port = 9940): Promise<XraySettings> {
  const r = await fetch(`${base(port)}/xray/settings`);
  if (r.status < 200 || r.status > 299) throw new Error(`xray settings failed (${r.status})`);
  return (await r.json()) as XraySettings;
}

export async function putXraySettings(patch: Partial<XraySettings>, port = 9940): Promise<XraySettings> {
  const r = await fetch(`${base(port)}/xray/settings`, {
    method: "PUT",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(patch),
  });
  if (r.status < 200 || r.status > 299) throw new Error(`xray settings update failed (${r.status})`);
  return (await r.json()) as XraySettings;
}
