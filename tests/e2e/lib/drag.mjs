// Files dropped on the program as an operator drops them: dragged with the X pointer from the
// window of another program (our drag source, which offers them as text/uri-list the way a
// file manager does) onto an element of the main window.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { BUILD, waitFor } from './webdriver.mjs';
import { geometry, windowsNamed, xdotool } from './procs.mjs';

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The drag source's window, 160 x 120 at (x, y), offering `files`; resolves once it shows.
export async function openDragSource(files, { x = 1740, y = 940 } = {}) {
  const child = spawn(join(BUILD, 'tools', 'drag_source'), [String(x), String(y), ...files], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = [];
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (s) => lines.push(...s.split('\n').filter(Boolean)));
  await waitFor(() => lines.includes('ready'), { what: 'the drag source window' });
  return {
    x: x + 80,
    y: y + 60,
    lines,
    close: () => child.kill(),
  };
}

// The screen point at the middle of the element `css` of the main window's page.
export async function screenPoint(d, css) {
  const [main] = windowsNamed('^mokrel$');
  if (!main) throw new Error('no main window');
  const g = geometry(main);
  const r = await d.exec(
    `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
     return r ? [r.left + r.width / 2, r.top + r.height / 2] : null;`,
    [css],
  );
  if (!r) throw new Error(`nothing to drop on: ${css}`);
  return { x: Math.round(g.X + r[0]), y: Math.round(g.Y + r[1]) };
}

// Presses the pointer on the source, moves it in steps to the point and lets go there, as a
// hand does; resolves once the drag has ended.
export async function dragTo(source, to) {
  const ended = source.lines.filter((l) => l === 'ended').length;
  xdotool('mousemove', '--sync', String(source.x), String(source.y));
  await pause(100);
  xdotool('mousedown', '1');
  await pause(100);
  const steps = 12;
  for (let i = 1; i <= steps; i++) {
    const x = Math.round(source.x + ((to.x - source.x) * i) / steps);
    const y = Math.round(source.y + ((to.y - source.y) * i) / steps);
    xdotool('mousemove', String(x), String(y));
    await pause(40);
  }
  // A few small moves over the target, so the page sees the drag over it.
  for (const dx of [3, -3, 0]) {
    xdotool('mousemove', String(to.x + dx), String(to.y));
    await pause(60);
  }
  xdotool('mouseup', '1');
  await waitFor(() => source.lines.filter((l) => l === 'ended').length > ended, { what: 'the drag to end' });
}

// Drags `files` from a fresh drag source onto the element `css` of the main window.
export async function dropFiles(d, files, css) {
  const source = await openDragSource(files);
  try {
    await dragTo(source, await screenPoint(d, css));
  } finally {
    source.close();
  }
}
