// The system's file dialog worked by keyboard, as an operator types a path into it.
import { waitFor } from './webdriver.mjs';
import { windowsNamed, xdotool } from './procs.mjs';

// Waits for the dialog titled `title` (a pattern), types `path` into its location field and
// presses Enter, then returns what `picked()` resolves to once the dialog has gone. Ctrl+L opens
// the chooser's location field and Ctrl+A selects what it holds, so a try whose keys went astray
// (the dialog lost the focus on a loaded machine, and stays open) is typed again whole; once the
// dialog has gone, `picked()` has its whole time, however long the program takes to answer.
export async function pickInFileDialog(title, path, picked) {
  const [dialog] = await waitFor(
    () => {
      const w = windowsNamed(title);
      return w.length ? w : null;
    },
    { what: 'the file dialog' },
  );
  for (let attempt = 1; ; attempt++) {
    // With no window manager, activating does nothing: the dialog is also given the X focus
    // itself, or the keys go to the window under the pointer.
    xdotool('windowactivate', '--sync', dialog);
    xdotool('windowfocus', '--sync', dialog);
    xdotool('key', '--clearmodifiers', 'ctrl+l', 'ctrl+a');
    xdotool('type', '--delay', '40', path);
    await new Promise((r) => setTimeout(r, 300));
    xdotool('key', 'Return');
    // The page is asked once the dialog has gone: a call made while the dialog still holds the
    // window can wait past the check's time-out.
    const closed = await waitFor(() => windowsNamed(title).length === 0, {
      what: 'the dialog closed',
      timeout: 5000,
    }).catch(() => false);
    if (closed || attempt === 3) return await picked();
  }
}
