// User Timing marks that benchmarks read from the running program with a PerformanceObserver.
// The page's performance timeline keeps every mark until it is cleared, and some screens mark a
// step that repeats for as long as they are open (the bracket dialog marks each of its reloads,
// every two seconds): such a mark is handed to the observers and taken off the timeline at once,
// so the timeline never grows with the hours the program runs.
export function passingMark(name: string): void {
  try {
    performance.mark(name);
    performance.clearMarks(name);
  } catch {
    // User timing is missing: nothing to mark.
  }
}
