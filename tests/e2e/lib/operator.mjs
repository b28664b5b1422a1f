// Driving the page as an operator does: real clicks and typing through WebDriver's element
// commands, and files dragged from another program's window onto a drop field.
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { dropFiles } from './drag.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class Operator {
  constructor(d) {
    this.d = d;
  }

  path(p) {
    return `/session/${this.d.session}${p}`;
  }

  async find(css) {
    const v = await this.d.request('POST', this.path('/element'), { using: 'css selector', value: css });
    return v[ELEMENT];
  }

  async click(css) {
    await this.d.request('POST', this.path(`/element/${await this.find(css)}/click`), {});
  }

  // Types into the element as key presses; "\uE007" is Enter, "\uE004" Tab.
  async type(css, text) {
    await this.d.request('POST', this.path(`/element/${await this.find(css)}/value`), { text });
  }

  // Selects the field's text and deletes it with the keyboard, as an operator would.
  async erase(css) {
    await this.type(css, '\uE009a\uE009\uE003');
  }

  // Keys sent to whatever has the focus.
  async keys(text) {
    const actions = [...text].flatMap((k) => [
      { type: 'keyDown', value: k },
      { type: 'keyUp', value: k },
    ]);
    await this.d.request('POST', this.path('/actions'), { actions: [{ type: 'key', id: 'kb', actions }] });
    await this.d.request('DELETE', this.path('/actions'));
  }

  text(css) {
    return this.d.exec('return document.querySelector(arguments[0])?.textContent ?? null', [css]);
  }

  texts(css) {
    return this.d.exec('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', [css]);
  }

  // Clicks a button by its visible text inside `scope`.
  async clickText(scope, label) {
    const ok = await this.d.exec(
      `const b = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
       if (!b) return false; b.click(); return true;`,
      [scope, label],
    );
    if (!ok) throw new Error(`no "${label}" in ${scope}`);
  }

  // Drags a freshly drawn PNG (w×h, one colour with a white disc), saved as `name`, with the X
  // pointer from the drag source onto the field `css`.
  async drop(css, name, color, w = 64, h = 64) {
    this.dropDir ??= mkdtempSync(join(tmpdir(), 'mokrel-drop-'));
    const file = join(this.dropDir, name);
    const r = Math.round(w / 4);
    execFileSync('convert', [
      '-size',
      `${w}x${h}`,
      `xc:${color}`,
      '-fill',
      '#ffffff',
      '-draw',
      `circle ${w / 2},${h / 2} ${w / 2 + r},${h / 2}`,
      file,
    ]);
    await this.dropFile(css, file);
  }

  // Drags a file on disk with the X pointer from the drag source onto the field `css`.
  dropFile(css, file) {
    return dropFiles(this.d, [file], css);
  }

  // Presses OK (or Cancel) on the web view's own confirm box.
  async answerConfirm(ok = true) {
    const text = await this.d.request('GET', this.path('/alert/text'));
    await this.d.request('POST', this.path(ok ? '/alert/accept' : '/alert/dismiss'), {});
    return text;
  }

  // Clicks without waiting for the page: for a click that opens a blocking confirm box.
  clickLater(css) {
    return this.d.exec(`const e = document.querySelector(arguments[0]); setTimeout(() => e.click(), 0); return !!e;`, [
      css,
    ]);
  }

  // Follows a link of the sidebar.
  async go(path) {
    await this.click(`.sidebar a[href="${path}"]`);
  }
}
