// The web page on a phone, in Debian's chromium's mobile emulation with
// touch events through CDP: in portrait (390 x 844) the start-up questions
// answered, a walk onto a pick-up, a held direction that repeats, help,
// pause, a save and the crossing to the second board, by touch alone, each
// picture pixel for pixel the native game's of the same keys (and the
// canvas showing that picture); the phone's keyboard at the console. In
// landscape (844 x 390) the controls at the picture's sides and "Play the
// demo". Controls of at least 44 CSS px, never over the picture, in the
// screen. Screenshots of the first screen and both orientations in OUT.
//
//   node touch_test.mjs SITE BUILD NODE_MODULES OUT
//
// Exits 0 when every check holds, 1 with the reasons otherwise, 77 when the
// site has not been built (make web).
import fs from 'node:fs';
import path from 'node:path';

import { launchChromium, serveSite } from '../../tools/web/site_browser.mjs';
import { pageChecks } from './page_checks.mjs';

const [site, build, nodeModules, out] = process.argv.slice(2).map((p) => path.resolve(p));
if (!fs.existsSync(path.join(site, 'qor.wasm'))) {
  console.log(`no web site in ${site} (make web builds it)`);
  process.exit(77);
}
const { check, failures, nativeDump, pictureEquals, canvasShowsPicture, openPage, closePage } =
  pageChecks(build, out, site);
// The native game's save (S) goes here, not to the user's own folder.
process.env.XDG_DATA_HOME = path.join(out, 'data');

const phone = (width, height) => ({ viewport: { width, height }, deviceScaleFactor: 3, isMobile: true,
  hasTouch: true });
// The route from the pick-up (up against the wall above it) to the key, the
// door of the south room and across the south edge to the second board.
const route = 'RRRRRUULLLLLULLULLLULLULLUULRDDRRDRRDRRRDDRRRRRRRDDDDDDDDRRRRRRRRRRRRDDDDDDD';
const arrow = { U: 'Up', D: 'Down', L: 'Left', R: 'Right' };

// The touch controls' boxes, the canvas's and the viewport's.
const layout = (page) => page.evaluate(() => {
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height, label: el.getAttribute('aria-label') || el.textContent };
  };
  return {
    canvas: box(document.getElementById('screen')),
    buttons: [...document.querySelectorAll('#touch-pad button, #touch-keys button, #touch-ask button')].filter((b) => b.offsetParent).map(box),
    view: { w: innerWidth, h: innerHeight },
  };
});
function checkLayout(l, what) {
  const overlaps = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  const small = l.buttons.filter((b) => b.w < 44 || b.h < 44);
  const over = l.buttons.filter((b) => overlaps(b, l.canvas));
  const outside = l.buttons.filter((b) => b.x < 0 || b.y < 0 || b.x + b.w > l.view.w + 0.5 ||
    b.y + b.h > l.view.h + 0.5);
  check(l.buttons.length >= 17 && !small.length && !over.length && !outside.length,
    `${what}: ${l.buttons.length} controls of at least 44 px, none over the picture ` +
    `(${Math.round(l.canvas.w)} x ${Math.round(l.canvas.h)}) or off the screen` +
    (small.length + over.length + outside.length ? ` (small ${small.map((b) => b.label)}, over ` +
      `${over.map((b) => b.label)}, outside ${outside.map((b) => b.label)})` : ''));
}

const tapKey = (page, key) => page.locator(`#game .touch button[data-key="${key}"]`).tap();
async function tapAnswer(page, label) {
  await page.locator('#touch-ask button', { hasText: new RegExp(`^${label.replace('?', '\\?')}$`) }).tap();
}
// Waits for the game's question of the moment to be `want` (a test on it).
const promptIs = (page, want, arg = null) => page.waitForFunction(want, arg, { timeout: 10000 });

const { server, url } = await serveSite(site);
const browser = await launchChromium(nodeModules, ['--autoplay-policy=no-user-gesture-required',
  '--mute-audio']);
try {
  // ---- portrait: the whole way to the second board by touch
  {
    const what = 'the phone in portrait';
    const page = await openPage(browser, what, phone(390, 844));
    await page.goto(url, { timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture() &&
      Module.qorPage.lastPrompt, null, { timeout: 30000 });
    check(await page.evaluate(() => document.body.classList.contains('touch') &&
      !document.getElementById('welcome').hidden), 'a touch screen gets the controls and the first screen');
    await page.screenshot({ path: path.join(out, 'first-portrait.png'), fullPage: true });

    // A world opened at the world prompt joins the listing's buttons.
    const drop = await page.evaluateHandle((b64) => {
      const dt = new DataTransfer();
      dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'hearts.qor'));
      return dt;
    }, fs.readFileSync(path.join(build, 'worlds', 'DEMO.QOR')).toString('base64'));
    await page.dispatchEvent('#screen', 'drop', { dataTransfer: drop });
    check(await page.locator('#touch-ask button', { hasText: /^HEARTS$/ }).waitFor({ timeout: 10000 })
      .then(() => true, () => false), 'a world opened at the prompt is offered beside the listed ones');
    // The start-up questions: the files the listing showed, then the
    // question's own answers and Enter.
    await tapAnswer(page, 'DEMO');
    await promptIs(page, () => Module.qorPage.lastPrompt.files.includes('DEMO.MID'));
    await tapAnswer(page, 'DEMO');
    await promptIs(page, () => Module.qorPage.lastPrompt.files.length === 0);
    await tapKey(page, 'Enter');
    for (const [label, code] of [['K', 107], ['C', 99], ['N', 121], ['Y', 121]]) { // (yes: k, c, y, y)
      await promptIs(page, (c) => Module.qorPage.lastPrompt.yes.some((k) => k.code === c), code);
      await tapAnswer(page, label);
    }
    await promptIs(page, () => Module.qorPage.lastPrompt.yes.length === 1 &&
      Module.qorPage.lastPrompt.yes[0].code === 13);
    await tapKey(page, 'Enter');
    let keys = ['DEMO', 'Enter', 'DEMO', 'Enter', 'Enter', ...'kcny', 'Enter'];
    check(await pictureEquals(page, 'touch-answers', nativeDump('touch-answers', keys)),
      'the start-up questions answered by touch lead to the board');

    // Onto the pick-up eight cells to the right, a tap a step.
    for (let i = 0; i < 8; ++i) await tapKey(page, 'Right');
    keys = [...keys, ...Array(8).fill('ArrowRight')];
    check(await pictureEquals(page, 'touch-pickup', nativeDump('touch-pickup', keys)),
      'eight taps right walk onto the pick-up');
    const shown = await canvasShowsPicture(page);
    check(shown.tried > 1000 && shown.wrong === 0,
      `the canvas shows the picture beside the controls (${shown.w} x ${shown.h}, ${shown.wrong} wrong)`);
    // The sound started with the first touch (no key was pressed): the
    // speaker is heard after the pick-up.
    const heard = await page.waitForFunction(() => Module.qorPage.heardPeak > 0, null, { timeout: 10000 })
      .then(() => true, () => false);
    check(heard, 'the first touch starts the sound, as the first key does');
    checkLayout(await layout(page), 'portrait, in play');
    await page.screenshot({ path: path.join(out, 'board-portrait.png') });

    // Up held for 1.2 s: the key again after half a second, then about 11
    // times a second (the wall two cells up stops the walk).
    await page.evaluate(() => {
      const q = Module.qorPage;
      const take = q.takeKey;
      window.keysTaken = 0;
      q.takeKey = () => {
        const k = take();
        if (k) ++window.keysTaken;
        return k;
      };
    });
    const up = await page.locator('#touch-pad button[data-key="Up"]').boundingBox();
    const cdp = await page.context().newCDPSession(page);
    const point = [{ x: up.x + up.width / 2, y: up.y + up.height / 2 }];
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: point });
    await page.waitForTimeout(1200);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await page.waitForTimeout(200);
    const ups = await page.evaluate(() => window.keysTaken);
    check(ups >= 4 && ups <= 12, `a held direction repeats as a held key does (${ups} keys in 1.2 s)`);
    keys = [...keys, ...Array(ups).fill('ArrowUp')];
    check(await pictureEquals(page, 'touch-held', nativeDump('touch-held', keys)),
      'the held direction walks as those keys do');

    // Help, pause, a save.
    await tapKey(page, 'h');
    keys = [...keys, 'h'];
    check(await pictureEquals(page, 'touch-help', nativeDump('touch-help', keys)), 'H opens the help');
    await tapKey(page, 'Enter');
    await tapKey(page, 'p');
    keys = [...keys, 'Enter', 'p'];
    check(await pictureEquals(page, 'touch-pause', nativeDump('touch-pause', keys)), 'P pauses');
    await tapKey(page, 'Enter');
    await tapKey(page, 's');
    keys = [...keys, 'Enter', 's'];
    // The browser keeps the save (IndexedDB "qor", its store "saves").
    const saved = await page.waitForFunction(() => new Promise((resolve) => {
      const r = indexedDB.open('qor');
      r.onsuccess = () => {
        if (!r.result.objectStoreNames.contains('saves')) return resolve(false);
        const all = r.result.transaction('saves').objectStore('saves').getAll();
        all.onsuccess = () => resolve(all.result.some((s) => s.name.startsWith('DEMO.QOR-')));
        all.onerror = () => resolve(false);
      };
      r.onerror = () => resolve(false);
    }), null, { timeout: 10000, polling: 200 }).then(() => true, () => false);
    check(saved, 'S saves the game in the browser');

    // The way to the second board.
    for (const step of route) await tapKey(page, arrow[step]);
    keys = [...keys, ...[...route].map((s) => 'Arrow' + arrow[s])];
    check(await pictureEquals(page, 'touch-board2', nativeDump('touch-board2', keys)),
      `the second board reached by touch (${route.length} taps more)`);

    // The phone's keyboard at the console: "?" opens it; what is typed
    // (input events, no key codes) and its backspace reach the game.
    await tapKey(page, '?');
    const focused = await page.waitForFunction(() => document.activeElement.id === 'typing', null,
      { timeout: 5000 }).then(() => true, () => false);
    await cdp.send('Input.insertText', { text: 'abc' });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Backspace', code: 'Backspace',
      windowsVirtualKeyCode: 8 });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Backspace', code: 'Backspace',
      windowsVirtualKeyCode: 8 });
    await cdp.send('Input.insertText', { text: 'd' });
    keys = [...keys, '?', 'a', 'b', 'c', '{Bksp}', 'd'];
    check(focused && await pictureEquals(page, 'touch-typed', nativeDump('touch-typed', keys)),
      'at the console the phone\'s keyboard opens and types, backspace too');
    await closePage(page, what);
  }

  // ---- landscape: the controls at the sides; the demo from its button
  {
    const what = 'the phone in landscape';
    const page = await openPage(browser, what, phone(844, 390));
    await page.goto(url, { timeout: 30000 });
    await page.waitForFunction(() => window.Module && Module.qorPage && Module.qorPage.picture() &&
      Module.qorPage.lastPrompt, null, { timeout: 30000 });
    const l = await layout(page);
    checkLayout(l, 'landscape');
    const left = l.buttons.filter((b) => b.x + b.w <= l.canvas.x).length;
    const right = l.buttons.filter((b) => b.x >= l.canvas.x + l.canvas.w).length;
    check(left >= 4 && right >= 13 && l.canvas.h >= 0.95 * l.view.h,
      `in landscape the picture takes the height (${Math.round(l.canvas.h)} of ${l.view.h} px), ` +
      `the controls at its sides (${left} left, ${right} right)`);
    await page.screenshot({ path: path.join(out, 'first-landscape.png') });
    await page.locator('#play-demo').tap();
    const playing = await promptIs(page, () => document.getElementById('welcome').hidden &&
      Module.qorPage.lastPrompt.yes.length === 0 && Module.qorPage.frames > 0).then(() => true, () => false);
    await page.waitForTimeout(500);
    await page.screenshot({ path: path.join(out, 'board-landscape.png') });
    check(playing, '"Play the demo" answers the questions and the game plays');
    await closePage(page, what);
  }
} finally {
  await browser.close();
  server.kill();
}
console.log(failures.length ? `${failures.length} checks failed` : 'every check held');
process.exit(failures.length ? 1 : 0);
