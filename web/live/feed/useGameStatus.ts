import { useEffect, useReducer } from "react";
import { gamePhase, receivingLeft, type GamePhase } from "./gameStatus";
import { useGsiState, type FeedState } from "./useGsiState";

/** Redraws when receiving runs out, so a stopped feed shows without a new body. */
function useRunOut(left: number | null) {
  const [, tick] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    if (left === null) return;
    const id = setTimeout(tick, left + 1);
    return () => clearTimeout(id);
  }, [left]);
}

/** The shared feed with what the game is doing now. */
export function useGameStatus(): FeedState & { phase: GamePhase } {
  const feed = useGsiState();
  const now = Date.now();
  useRunOut(receivingLeft(feed.ws, feed.snapshot, now));
  return { ...feed, phase: gamePhase(feed.ws, feed.snapshot, now) };
}
