// Driving the page as an operator does: real clicks and typing through WebDriver's element
// commands, and a file dropped on a drop field as the web view delivers it.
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
    const actions = [...text].flatMap((k) => [{ type: 'keyDown', value: k }, { type: 'keyUp', value: k }]);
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

  // Drops a freshly drawn PNG (w×h, one colour) on the field `css`, as a file named `name`.
  drop(css, name, color, w = 64, h = 64) {
    return this.d.execAsync(
      `const [css, name, color, w, h, done] = arguments;
       const c = document.createElement('canvas');
       c.width = w; c.height = h;
       const g = c.getContext('2d');
       g.fillStyle = color; g.fillRect(0, 0, w, h);
       g.fillStyle = '#ffffff'; g.beginPath(); g.arc(w / 2, h / 2, w / 4, 0, Math.PI * 2); g.fill();
       c.toBlob((blob) => {
         const dt = new DataTransfer();
         dt.items.add(new File([blob], name, { type: 'image/png' }));
         const zone = document.querySelector(css);
         for (const type of ['dragenter', 'dragover', 'drop'])
           zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
         done(true);
       }, 'image/png');`,
      [css, name, color, w, h],
    );
  }

  // Presses OK (or Cancel) on the web view's own confirm box.
  async answerConfirm(ok = true) {
    const text = await this.d.request('GET', this.path('/alert/text'));
    await this.d.request('POST', this.path(ok ? '/alert/accept' : '/alert/dismiss'), {});
    return text;
  }

  // Clicks without waiting for the page: for a click that opens a blocking confirm box.
  clickLater(css) {
    return this.d.exec(`const e = document.querySelector(arguments[0]); setTimeout(() => e.click(), 0); return !!e;`, [css]);
  }

  // Follows a link of the sidebar.
  async go(path) {
    await this.click(`.sidebar a[href="${path}"]`);
  }
}
