// Listening to native events for a component's lifetime.
import { useEffect, useRef } from "react";
import { listen, type BridgeEvent } from "./bridge";

export type EventHandlers = Record<string, (e: BridgeEvent) => void>;

/**
 * Registers every handler and returns the function that removes them. Registration is
 * asynchronous: a listener whose registration completes after the stop function was called is
 * removed as soon as it is registered.
 */
export function listenAll(handlers: EventHandlers, onFail: (event: string, e: unknown) => void = () => {}): () => void {
  let stopped = false;
  const stops: (() => void)[] = [];
  for (const [name, handler] of Object.entries(handlers)) {
    listen(name, handler).then(
      (stop) => {
        if (stopped) stop();
        else stops.push(stop);
      },
      (e) => onFail(name, e),
    );
  }
  return () => {
    stopped = true;
    stops.splice(0).forEach((s) => s());
  };
}

/** `listenAll` while the component is mounted; the newest handlers are always the ones called. */
export function useNativeEvents(handlers: EventHandlers): void {
  const ref = useRef(handlers);
  ref.current = handlers;
  const names = Object.keys(handlers).join("\n");
  useEffect(() => {
    const wrapped: EventHandlers = {};
    for (const name of names.split("\n").filter(Boolean)) wrapped[name] = (e) => ref.current[name]?.(e);
    return listenAll(wrapped);
  }, [names]);
}
