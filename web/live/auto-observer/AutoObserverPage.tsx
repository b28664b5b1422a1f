// The Auto Observer screen: the panel of the engine chosen in the settings, read once on opening.
import { useEffect, useState } from "react";
import { getSettings } from "../../core/settings";
import { Ao2Panel } from "./Ao2Panel";
import { ClassicPanel } from "./ClassicPanel";

export function AutoObserverPage() {
  const [engine, setEngine] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    getSettings().then(
      (s) => alive && setEngine(s.observerEngine),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  if (engine === null) return null;
  return engine === "ao2" ? <Ao2Panel /> : <ClassicPanel />;
}
