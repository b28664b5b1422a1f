// Escape presses that a component has already acted on. A floating panel marks the press that
// closed it, so a dialog underneath can leave that press alone ("Escape closes only the open
// colour panel").
const handled = new WeakSet<Event>();

export function markEscapeHandled(e: Event): void {
  handled.add(e);
}

export function isEscapeHandled(e: Event): boolean {
  return handled.has(e);
}
