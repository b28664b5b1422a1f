// Looking at processes and X windows from the outside.
import { readdirSync, readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';

// Processes whose argv[0] ends with `name` and whose environment has HOME = `home`.
export function findProcesses(name, home) {
  const out = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const argv0 = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
      if (!argv0.endsWith(name)) continue;
      const env = Object.fromEntries(
        readFileSync(`/proc/${pid}/environ`, 'utf8')
          .split('\0')
          .filter(Boolean)
          .map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]),
      );
      const state = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.[0];
      if (state === 'Z') continue;
      if (home && env.HOME !== home) continue;
      out.push({ pid: Number(pid), env });
    } catch {
      /* gone meanwhile */
    }
  }
  return out;
}

export function xdotool(...args) {
  try {
    return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
}

// Window ids whose title matches the regular expression text exactly.
export function windowsNamed(title) {
  const out = xdotool('search', '--name', title);
  return out ? out.split('\n') : [];
}

export function geometry(id) {
  const text = xdotool('getwindowgeometry', '--shell', id);
  return Object.fromEntries(
    text
      .split('\n')
      .map((l) => l.split('='))
      .map(([k, v]) => [k, Number(v)]),
  );
}
