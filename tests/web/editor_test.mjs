// The board editor on the page, in Debian's chromium, headless: a new
// world drawn with the mouse (walls dragged, a key, a door of its colour, a
// start cell), played from here and walked through the door with the key
// (the picture the native game shows after the same keys in the world the
// page downloads), the link copied and played in a fresh browser (the
// native game's pictures), and the work of a closed tab (saved into the
// page's memory only) offered again when the page opens the world once more; "Edit this world" on the
// game's page opens the editor on the world played.
//
//   node editor_test.mjs SITE BUILD NODE_MODULES OUT
//
// Exits 0 when every check holds, 1 with the reasons otherwise, 77 when the
// site has not been built (make web).
import fs from 'node:fs';
import path from 'node:path';

import { launchChromium, serveSite } from '../../tools/web/site_browser.mjs';
import { pageChecks } from './page_checks.mjs';

const [site, build, nodeModules, out] = process.argv.slice(2).map((p) => path.resolve(p));
if (!fs.existsSync(path.join(site, 'qor-edit.wasm'))) {
  console.log(`no editor in the web site ${site} (make web builds it)`);
  process.exit(77);
}
const { check, failures, nativeDir, nativeDump, pictureEquals, openPage, closePage } =
  pageChecks(build, out, site);

const ready = (page) => page.waitForFunction(() => window.Module && Module.qorPage &&
  Module.qorPage.picture(), null, { timeout: 30000 });
// The cell (row, column, from 1) of the canvas under the mouse.
async function cellAt(page, row, col) {
  const box = await page.locator('#screen').boundingBox();
  return [box.x + ((col - 0.5) / 80) * box.width, box.y + ((row - 0.5) / 25) * box.height];
}
async function click(page, row, col) {
  const [x, y] = await cellAt(page, row, col);
  await page.mouse.click(x, y);
}
// The editor's work as the page keeps it: the world file's bytes.
const work = (page) => page.evaluate(() => Array.from(Module.qorPage.editorWork().bytes));

const { url } = await serveSite(site);
const browser = await launchChromium(nodeModules, ['--mute-audio']);
// Into the door's column, through the door and one cell beyond: the key is
// on the way.
const walk = Array(17).fill('ArrowRight');
const startUp = ['Enter', ' ', 'k', 'c', 'n', 'n', ' ']; // no tune, no music, no speaker
try {
  const context = await browser.newContext({ viewport: { width: 960, height: 760 } });
  const page = await openPage(context, 'the editor on a new world', { viewport: { width: 960, height: 760 } });
  await page.goto(url + '?edit=MINE', { timeout: 30000 });
  await ready(page);
  const empty = await work(page);
  check(empty.length === 10869 && empty.slice(13).every((b) => b === 0), 'a new name starts an empty world');

  // A wall dragged down column 20, a key, a door of the key's colour in
  // the wall, the start cell; the cursor ends on the start cell.
  await page.keyboard.press('1');
  const [x0, y0] = await cellAt(page, 5, 20);
  const [x1, y1] = await cellAt(page, 20, 20);
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  await page.mouse.move(x1, y1, { steps: 25 });
  await page.mouse.up();
  await page.keyboard.press('9');
  await click(page, 12, 10);
  await page.keyboard.press('0');
  await click(page, 12, 20);
  await page.keyboard.press('@');
  await click(page, 12, 5);
  await page.waitForFunction(() => Module.qorPage.editorWork() &&
    Module.qorPage.editorWork().modified, null, { timeout: 10000 });
  const drawn = await work(page);
  const cell = (row, col) => { // glyph, fg, bg, marker of board 1's cell
    const i = 13 + 4 * ((row - 1) * 59 + (col - 1));
    return drawn.slice(i, i + 4);
  };
  fs.writeFileSync(path.join(nativeDir, 'MINE.QOR'), Buffer.from(drawn));
  const wall = [5, 12, 20].map((r) => cell(r, 20)[0]);
  check(wall[0] === 219 && wall[2] === 219 && cell(13, 20)[0] === 219,
    `the drag paints the wall down its column (${wall})`);
  check(cell(12, 10)[0] === 159 && cell(12, 20)[0] === 8,
    `a key and a door in the wall (${cell(12, 10)}, ${cell(12, 20)})`);
  check(cell(12, 5)[3] === 1, 'the start cell is marked');

  // Play from here (the cursor is on the start cell) and through the door.
  await page.keyboard.press('x');
  await page.waitForTimeout(300);
  for (const k of walk) await page.keyboard.press(k, { delay: 20 });
  check(await pictureEquals(page, 'edit-played', nativeDump('edit-played', [...startUp, ...walk],
    ['MINE'])), 'play from here walks through the door with the key, as the game does');
  await page.keyboard.press('q'); // back in the editor
  await page.waitForTimeout(500);

  // The link, in a fresh browser: the world from its start. Copy link asks
  // the editor (its share panel: the music off, the speaker asked).
  await page.getByRole('button', { name: 'Copy link' }).click();
  await page.waitForTimeout(300);
  await page.keyboard.press('ArrowRight'); // music: asked -> off
  await page.keyboard.press('Enter');
  const link = await page.waitForFunction(() => Module.qorPage.editorLink(), null, { timeout: 10000 })
    .then((h) => h.jsonValue(), () => '');
  check(/[?&]music=off/.test(link) && /#world=/.test(link) && link.startsWith(url),
    `Copy link gives the page's #world= link with the answers chosen (${link.length} characters)`);
  await page.keyboard.press(' '); // the link's screen goes
  const fresh = await browser.newContext({ viewport: { width: 960, height: 760 } });
  const played = await openPage(fresh, 'the link in a fresh browser', { viewport: { width: 960, height: 760 } });
  await played.goto(link, { timeout: 30000 });
  await ready(played);
  // The link's answers ahead, as the command line gives them natively; the
  // keys answer the rest as a player would.
  const ahead = [...new URL(link).searchParams].map(([k, v]) =>
    (k === 'notitle' ? '--no-title' : `--${k}=${v}`));
  const asked = ['Enter', ' ', ...(ahead.some((a) => /^--music=/.test(a)) ? [] : ['k', 'c', 'n']), 'n', ' '];
  for (const k of [...asked, ...walk]) await played.keyboard.press(k, { delay: 20 });
  check(await pictureEquals(played, 'edit-linked', nativeDump('edit-linked', [...asked, ...walk],
    [...ahead, 'MINE'])), `a fresh browser plays the linked world as the game does (${ahead})`);
  await closePage(played, 'the link in a fresh browser');
  await fresh.close();

  // A tab closed with its work saved by s (into the page's memory, which
  // the tab takes with it) and not downloaded: the page that opens the
  // world once more offers the work as the editor's rescue (R opens it).
  await page.keyboard.press('2');
  await click(page, 3, 3);
  await page.waitForFunction(() => Module.qorPage.editorWork().bytes[13 + 4 * (2 * 59 + 2)] === 178,
    null, { timeout: 10000 });
  await page.keyboard.press('s');
  await page.waitForFunction(() => !Module.qorPage.editorWork().modified, null, { timeout: 10000 });
  const before = await work(page);
  await closePage(page, 'the editor on a new world');
  const again = await openPage(context, 'the editor opened again', { viewport: { width: 960, height: 760 } });
  await again.goto(url + '?edit=MINE', { timeout: 30000 });
  await ready(again);
  const said = await again.evaluate(() => document.getElementById('status').textContent);
  check(/unsaved work on MINE\.QOR .* is kept: R in the editor opens it/.test(said),
    `the reopened page offers the rescue (${said})`);
  await again.keyboard.press('R');
  const rescued = await again.waitForFunction((want) => {
    const w = Module.qorPage.editorWork();
    return w && w.bytes.length === want.length && w.bytes.every((b, i) => b === want[i]);
  }, before, { timeout: 10000 }).then(() => true, () => false);
  check(rescued, 'R opens the work of the closed tab');
  await closePage(again, 'the editor opened again');

  // "Edit this world" on the game's page: the editor on the world played.
  const game = await openPage(context, 'the game', { viewport: { width: 960, height: 760 } });
  await game.goto(url, { timeout: 30000 });
  await ready(game);
  await game.getByRole('button', { name: 'Edit this world' }).click();
  await game.waitForURL(/\?edit=DEMO/, { timeout: 30000 });
  await ready(game);
  const demo = fs.readFileSync(path.join(nativeDir, 'DEMO.QOR'));
  const edited = await game.waitForFunction(() => Module.qorPage.editorWork(), null,
    { timeout: 10000 }).then(() => work(game), () => []);
  check(Buffer.from(edited).equals(demo), '"Edit this world" opens the editor on the world played');
  await closePage(game, 'the game');
} catch (e) {
  check(false, `the editor's test ran to its end: ${e.stack}`);
} finally {
  await browser.close();
}
console.log(`${failures.length} checks failed`);
process.exit(failures.length ? 1 : 0);
