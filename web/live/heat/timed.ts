// Keeps the duration of the latest run of a step as a user-timing measure of that name, so a
// benchmark can read it from the running program; nothing else reads it.
export function timed<T>(name: string, fn: () => T): T {
  const t0 = performance.now();
  try {
    return fn();
  } finally {
    try {
      performance.clearMeasures(name);
      performance.measure(name, { start: t0, end: performance.now() });
    } catch {
      // User timing is missing or refuses the options: nothing to keep.
    }
  }
}
