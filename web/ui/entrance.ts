// Entrance of list rows and cards: each starts 22 ms after the one before it, at most 440 ms late.
export const ROW_STAGGER_MS = 22;
export const ROW_STAGGER_CAP = 20;

export function entranceDelay(position: number): string {
  return `${Math.min(position, ROW_STAGGER_CAP) * ROW_STAGGER_MS}ms`;
}
