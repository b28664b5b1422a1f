import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQuery } from "@tanstack/react-query";
import { Clipboard, Plus, Power, RotateCw, Swords, TriangleAlert, Video, Wifi } from "lucide-react";
import { PageHeader } from "../../ui/PageHeader";
import { Button } from "../../ui/Button";
import { copyText } from "../../ui/clipboard";
import { useToast } from "../../ui/toast";
import { saidFailure, saidText } from "../../core/failures";
import { trackEvent } from "../../core/analytics";
import { getSettings } from "../../core/settings";
import { queryKeys } from "../../core/query/keys";
import { getMatch } from "../../core/db/matches";
import { listPlayers } from "../../core/db/players";
import { listTeams } from "../../core/db/teams";
import { useGsiState } from "../feed/useGsiState";
import { SidecarNotice } from "../panel/SidecarNotice";
import { CameraTile } from "./CameraTile";
import { readThroughWatch } from "../panel/sidecarQuery";
import { useSidecarHealth } from "../../core/sidecarHealth";
import { createRoom, deleteRoom, deleteSession, getSession, putSession, roomServer, updateRoom } from "./camerasApi";
import {
  candidates,
  copyAllText,
  delaySeconds,
  feedOf,
  groupTiles,
  matchCandidates,
  newSlotList,
  playerLink,
  pushBody,
  reduceSlot,
  shownDelay,
  type CameraSession,
  type CameraSlot,
  type Candidate,
} from "./cameras.rules";
import "./cameras.css";

const cameraKeys = queryKeys.area("cameras");

/** The record, the players and the teams, read together: all three or nothing. */
async function readScreen() {
  const [session, players, teams] = await Promise.all([readThroughWatch(getSession), listPlayers(), listTeams()]);
  return { session, players: players.filter((p) => p.steamId !== ""), teams };
}

export function CamerasPage() {
  const { t } = useTranslation("cameras");
  const toast = useToast();
  const { snapshot } = useGsiState();
  const screen = useQuery({
    queryKey: cameraKeys.detail("screen"),
    queryFn: readScreen,
    refetchOnMount: "always",
    staleTime: 0,
  });
  // A read that failed while the sidecar did not answer as ours is asked again once it does.
  const health = useSidecarHealth();
  const { isError, refetch } = screen;
  useEffect(() => {
    if (health.kind === "answers" && isError) void refetch();
  }, [health, isError, refetch]);
  const [choice, setChoice] = useState("");
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  const data = screen.data;
  const session = data?.session ?? null;
  const players = useMemo(() => data?.players ?? [], [data]);
  const teamNames = useMemo(() => new Map((data?.teams ?? []).map((x) => [x.id, x.name])), [data]);

  // Every push carries the whole record: pushes leave one after the other, each built from the
  // newest record known (the last read or the last push), so none puts back what a newer one
  // replaced.
  const known = useRef<CameraSession | null>(null);
  const pushes = useRef<Promise<unknown>>(Promise.resolve());
  useEffect(() => {
    if (session) known.current = session;
  }, [session]);
  const push = (make: (now: CameraSession) => CameraSession): Promise<void> => {
    const run = pushes.current
      .catch(() => {})
      .then(async () => {
        const next = make(known.current ?? { room: null, assignments: [], delayMs: 0 });
        await putSession(pushBody(next));
        known.current = next;
      });
    pushes.current = run;
    return run;
  };
  const reload = async () => {
    await screen.refetch();
  };

  const offer = useMemo(
    () => candidates(session?.assignments ?? [], players, snapshot?.players ?? []),
    [session, players, snapshot?.players],
  );

  /** Create or update the room with `slots`, then push the record that names it. */
  const syncRoom = async (slots: CameraSlot[]) => {
    const room = session?.room;
    const reply = room ? await updateRoom(room.roomId, slots) : await createRoom(slots);
    await push((now) => ({
      room: { server: roomServer(), roomId: reply.roomId, token: reply.token },
      assignments: reply.slots.map(reduceSlot),
      delayMs: now.delayMs,
    }));
  };

  const action = async (body: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await body();
    } catch (e) {
      toast(saidFailure(e), "bad");
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const createFor = (batch: Candidate[], props: Record<string, unknown>) => async () => {
    const slots = newSlotList(session?.assignments ?? [], batch);
    await syncRoom(slots);
    trackEvent("cameras_session_start", { slots: slots.length, ...props });
    await reload();
    toast(saidText("cameras", "toast.created", { count: slots.length }), "good");
  };

  const createForMatch = () =>
    action(async () => {
      const { activeMatchId } = await getSettings();
      const match = activeMatchId ? await getMatch(activeMatchId) : null;
      if (!match) return toast(saidText("cameras", "toast.noMatch"), "bad");
      const batch = matchCandidates(await listPlayers(), match.teamAId, match.teamBId);
      if (batch.length === 0) return toast(saidText("cameras", "toast.emptyRoster"), "bad");
      await createFor(batch, {})();
    });

  const createFromServer = () => action(createFor(offer.server, { source: "server" }));

  const add = () =>
    action(async () => {
      const c = [...offer.server, ...offer.db].find((x) => x.steamId === choice);
      if (!c) return;
      await syncRoom(newSlotList(session?.assignments ?? [], [c]));
      setChoice("");
      await reload();
      toast(saidText("cameras", "toast.added", { name: c.label }), "good");
    });

  const remove = (steamid: string) =>
    action(async () => {
      await syncRoom((session?.assignments ?? []).filter((a) => a.steamid !== steamid).map(reduceSlot));
      await reload();
    });

  // A room that cannot be ended keeps its record, so that ending can be tried again.
  const end = () =>
    action(async () => {
      try {
        if (session?.room) await deleteRoom(session.room.roomId);
        await deleteSession();
        known.current = null;
        toast(saidText("cameras", "toast.ended"), "good");
      } finally {
        await reload().catch(() => {});
      }
    });

  const setDelay = (entered: string) => {
    const seconds = delaySeconds(entered);
    void push((now) => ({ ...now, delayMs: seconds * 1000 })).then(reload);
  };

  const copyOne = (slot: CameraSlot) => {
    if (!session?.room) return;
    void copyText(playerLink(session.room, slot)).then(() =>
      toast(saidText("cameras", "toast.copied", { name: slot.label }), "good"),
    );
  };
  const copyAll = () => {
    if (!session?.room) return;
    const list = session.assignments;
    void copyText(copyAllText(session.room, list)).then(() =>
      toast(saidText("cameras", "toast.copiedAll", { count: list.length }), "good"),
    );
  };

  const hasSlots = (session?.assignments.length ?? 0) > 0;
  const picker = (
    <AddPicker
      inline={hasSlots}
      server={offer.server}
      db={offer.db}
      value={choice}
      onChange={setChoice}
      busy={busy}
      onAdd={add}
    />
  );

  return (
    <div className="feature cams">
      <PageHeader
        title={t("title")}
        subtitle={t("subtitle")}
        right={
          hasSlots ? (
            <>
              <Button icon={<Clipboard size={15} />} onClick={copyAll}>
                {t("session.copyAll")}
              </Button>
              <Button variant="danger" icon={<Power size={15} />} disabled={busy} onClick={() => void end()}>
                {t("session.end")}
              </Button>
            </>
          ) : undefined
        }
      />
      <SidecarNotice />
      <div className="feature-body">
        {session?.restore === "lost" && (
          <div className="cams-warn" role="status" data-testid="cams-restore-lost">
            <TriangleAlert size={14} /> {t("restore.lost")}
          </div>
        )}
        {!session ? (
          screen.isError ? (
            <div className="cams-failed">
              <p>{t("failed.text")}</p>
              <Button icon={<RotateCw size={15} />} onClick={() => void reload()} disabled={screen.isFetching}>
                {t("failed.retry")}
              </Button>
            </div>
          ) : (
            <div className="feature-loading">{t("loading")}</div>
          )
        ) : !hasSlots ? (
          <div className="cams-empty">
            <div className="cams-empty-icon">
              <Video size={26} />
            </div>
            <h2>{t("empty.title")}</h2>
            <p>{t("empty.text")}</p>
            <div className="cams-empty-actions">
              {offer.server.length > 0 && (
                <Button
                  variant="primary"
                  icon={<Wifi size={15} />}
                  disabled={busy}
                  onClick={() => void createFromServer()}
                >
                  {t("empty.fromServer", { count: offer.server.length })}
                </Button>
              )}
              <Button
                variant={offer.server.length > 0 ? "default" : "primary"}
                icon={<Swords size={15} />}
                disabled={busy}
                onClick={() => void createForMatch()}
              >
                {t("empty.fromMatch")}
              </Button>
            </div>
            {picker}
          </div>
        ) : (
          <>
            <div className="cams-toolbar">
              <DelayControl delayMs={session.delayMs} onChange={setDelay} />
              {picker}
            </div>
            {groupTiles(session.assignments, players, teamNames).map((g) => (
              <section key={g.key} className="cams-group">
                <h2 className="cams-group-title">
                  <span className="cams-group-name">{g.teamName ?? t("grid.otherTeam")}</span>
                  <span className="cams-group-count">{g.tiles.length}</span>
                </h2>
                <div className="cams-grid">
                  {g.tiles.map((slot) => (
                    <CameraTile
                      key={slot.steamid}
                      slot={slot}
                      feed={feedOf(session.room, slot)}
                      busy={busy}
                      onCopy={() => copyOne(slot)}
                      onRemove={() => void remove(slot.steamid)}
                    />
                  ))}
                </div>
              </section>
            ))}
          </>
        )}
      </div>
    </div>
  );
}

function DelayControl({ delayMs, onChange }: { delayMs: number; onChange: (entered: string) => void }) {
  const { t } = useTranslation("cameras");
  const { t: tc } = useTranslation("common");
  const shown = shownDelay(delayMs);
  // While the operator types, the field keeps the typed text; it shows the stored delay again on blur.
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <div className="cams-delay">
      <label htmlFor="cams-delay-range">{t("delay.label")}</label>
      <input
        id="cams-delay-range"
        type="range"
        min={0}
        max={180}
        step={1}
        value={shown}
        onChange={(e) => onChange(e.target.value)}
      />
      <input
        className="cams-delay-num"
        type="number"
        min={0}
        value={draft ?? String(shown)}
        onChange={(e) => {
          setDraft(e.target.value);
          onChange(e.target.value);
        }}
        onBlur={() => setDraft(null)}
      />
      <span className="cams-delay-unit">{tc("units.s")}</span>
    </div>
  );
}

function AddPicker({
  inline,
  server,
  db,
  value,
  onChange,
  busy,
  onAdd,
}: {
  inline: boolean;
  server: Candidate[];
  db: Candidate[];
  value: string;
  onChange: (steamId: string) => void;
  busy: boolean;
  onAdd: () => void;
}) {
  const { t } = useTranslation("cameras");
  return (
    <div className={["cams-add", inline ? "inline" : ""].filter(Boolean).join(" ")}>
      <select className="cams-select" value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">{t("add.placeholder")}</option>
        {(
          [
            ["server", t("add.groupServer"), server],
            ["db", t("add.groupDb"), db],
          ] as const
        ).map(
          ([key, label, list]) =>
            list.length > 0 && (
              <optgroup key={key} label={label}>
                {list.map((c) => (
                  <option key={c.steamId} value={c.steamId}>
                    {c.label}
                  </option>
                ))}
              </optgroup>
            ),
        )}
      </select>
      <Button size="sm" icon={<Plus size={14} />} disabled={busy || value === ""} onClick={onAdd}>
        {t("add.button")}
      </Button>
    </div>
  );
}
