// Whether the sidecar answers, and what the program does about it when it does not: the one
// watch behind every sidecar screen's notice.
import { useSyncExternalStore } from "react";
import { useQuery } from "@tanstack/react-query";
import { invoke } from "../../app/platform/bridge";
import { onSidecarPort, sidecarPort } from "../../app/sidecarUrl";
import { getSidecarStatus } from "../sidecar";

export const HEALTH_POLL_MS = 2000;
export const SUPERVISION_POLL_MS = 1000;

/** The program's word on its sidecar (`sidecar_state`). */
export type SupervisionState = { running: boolean; failures: number; retryInMs: number | null };

/** The members of a `sidecar_state` reply, each of the wrong type dropped; null for no object. */
export function supervisionState(reply: unknown): SupervisionState | null {
  if (typeof reply !== "object" || reply === null || Array.isArray(reply)) return null;
  const r = reply as Record<string, unknown>;
  const whole = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? Math.floor(v) : null);
  return { running: r.running === true, failures: whole(r.failures) ?? 0, retryInMs: whole(r.retryInMs) };
}

export type SidecarNoticeKind =
  | { kind: "answers" }
  | { kind: "retrying"; seconds: number; attempt: number }
  | { kind: "starting" }
  | { kind: "unknown" };

/**
 * What the notice says: nothing while the sidecar answers (or before the first answer); the
 * wait before the program's next start; that it started it and waits for an answer; else only
 * that it does not answer.
 */
export function sidecarNotice(answers: boolean | null, sup: SupervisionState | null): SidecarNoticeKind {
  if (answers !== false) return { kind: "answers" };
  if (!sup) return { kind: "unknown" };
  if (sup.retryInMs !== null) return { kind: "retrying", seconds: Math.max(1, Math.ceil(sup.retryInMs / 1000)), attempt: Math.max(1, sup.failures) };
  if (sup.running) return { kind: "starting" };
  return { kind: "unknown" };
}

const usePort = () => useSyncExternalStore(onSidecarPort, sidecarPort);

/** The notice's kind for the current port; polls /status, and the program while it fails. */
export function useSidecarHealth(): SidecarNoticeKind {
  const port = usePort();
  const status = useQuery({
    queryKey: ["sidecar", "status", port],
    queryFn: async () => (await getSidecarStatus()) !== null,
    refetchInterval: HEALTH_POLL_MS,
    retry: false,
  });
  const answers = status.data ?? null;
  const sup = useQuery({
    queryKey: ["sidecar", "supervision"],
    queryFn: async () => supervisionState(await invoke("sidecar_state").catch(() => null)),
    enabled: answers === false,
    refetchInterval: SUPERVISION_POLL_MS,
    retry: false,
    gcTime: 0,
  });
  return sidecarNotice(answers, answers === false ? (sup.data ?? null) : null);
}
