// The board editor on the page: the address's ?edit (or ?edit=NAME) starts
// the editor's program (../qor-edit.js, fetched only then) on the world the
// page plays (the linked one, the demo, a world handed over by "Edit this
// world") or on a new one. The mouse on the canvas is the editor's (click
// places, drag paints, right click picks up); its work is kept in the
// browser's storage as it goes ("qor:edit:" with the page's path and the
// world's name), and offered again as the editor's rescue when the page
// opens the same world; the bar downloads the .QOR and the .world and
// copies a link that plays the world.
import { base64ToBytes, bytesToBase64 } from './bytes.js';
import { status, statusLink } from './bar.js';
import { download, hash, params, worldLink } from './files.js';
import { wakeGame } from './keys.js';
import * as shared from './interface.js';

export const editing = params.has('edit');
const kKeptPrefix = 'qor:edit:' + location.pathname + ':';
// "Edit this world" hands the world over in the tab's own storage.
const kHandedOver = 'qor:edit-handover';
const sameBytes = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

// The world's file name in the folder: NAME.QOR.
function editedName() {
  let name = (params.get('edit') || '').replace(/^.*[\\/]/, '').toUpperCase();
  if (!name) name = hash.get('world') ? 'LINKED.QOR' : 'DEMO.QOR';
  if (!/\.QOR$/.test(name)) name += '.QOR';
  return name;
}

// The editor's arguments: the world's name (the program starts in the
// folder).
export const editArguments = () => [editedName()];

let work = null; // {bytes, source, modified}: the editor's work as it goes
const mouse = [];

// After the folder is made: a world handed over by "Edit this world", and
// the work kept from an earlier visit as the editor's rescue beside the
// world (the editor offers it: R opens it).
export function prepareFolder(FS) {
  writeSettings(FS);
  const name = editedName();
  const path = shared.folder + '/' + name;
  try {
    const handed = JSON.parse(sessionStorage.getItem(kHandedOver) || 'null');
    if (handed && handed.name === name) FS.writeFile(path, base64ToBytes(handed.data));
    sessionStorage.removeItem(kHandedOver);
  } catch {
    // nothing handed over
  }
  let kept = null;
  try {
    kept = JSON.parse(localStorage.getItem(kKeptPrefix + name) || 'null');
  } catch {
    kept = null;
  }
  if (!kept || !kept.data) return;
  const bytes = base64ToBytes(kept.data);
  if (FS.analyzePath(path).exists && sameBytes(FS.readFile(path), bytes)) return;
  const rescue = path + '.unsaved';
  FS.writeFile(rescue, bytes);
  const t = Date.now() + 1000; // newer than the world file just written
  FS.utime(rescue, t, t);
  status('Your unsaved work on ' + name + ' from ' + new Date(kept.time).toLocaleString() +
    ' is kept: R in the editor opens it.');
}

// What the program calls (web_host.cpp).
export function takeMouse(max) {
  return mouse.splice(0, max);
}

// The world as the page opened it: work that differs from it is kept (also
// once the editor saved it: its file is in the page's memory, gone with the
// tab, until it is downloaded).
let opened = null;

export function keepWork(bytes, source, modified) {
  work = { bytes, source, modified };
  if (!opened) opened = bytes;
  const key = kKeptPrefix + editedName();
  try {
    if (!sameBytes(bytes, opened))
      localStorage.setItem(key, JSON.stringify({ time: Date.now(), data: bytesToBase64(bytes) }));
    else localStorage.removeItem(key);
  } catch (e) {
    status("The browser's storage did not take the work as it goes (" + e.name +
      '): download it before you close the page');
  }
}

// The work as the editor has it now (the world as opened before any change).
export const currentWork = () => work;

// The mouse on the canvas as the editor's: cells counted from 1.
function listenForMouse(canvas) {
  let held = 0;
  const cell = (e) => {
    const r = canvas.getBoundingClientRect();
    const col = Math.floor(((e.clientX - r.left) / r.width) * 80) + 1;
    const row = Math.floor(((e.clientY - r.top) / r.height) * 25) + 1;
    return [Math.min(25, Math.max(1, row)), Math.min(80, Math.max(1, col))];
  };
  const put = (kind, button, e) => {
    const [row, col] = cell(e);
    mouse.push([kind, button, row, col]);
    wakeGame();
  };
  canvas.addEventListener('pointerdown', (e) => {
    held = e.button === 2 ? 3 : e.button === 1 ? 2 : 1;
    canvas.setPointerCapture(e.pointerId);
    put(0, held, e);
    e.preventDefault();
  });
  canvas.addEventListener('pointermove', (e) => {
    if (held) put(2, held, e);
  });
  const up = (e) => {
    if (!held) return;
    put(1, held, e);
    held = 0;
  };
  canvas.addEventListener('pointerup', up);
  canvas.addEventListener('pointercancel', up);
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());
  canvas.style.touchAction = 'none';
}

function button(text, title, onClick) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  b.title = title;
  b.addEventListener('click', (e) => {
    e.preventDefault();
    onClick();
    document.getElementById('screen').focus();
  });
  const bar = document.getElementById('bar');
  const last = bar.querySelector('a[href="licences.txt"]');
  bar.insertBefore(b, last);
  return b;
}

// The editor's share link (its L key: the answers ahead and the tune as
// the author chooses them), put on the clipboard; its length said.
let lastLink = '';
export function copyText(text) {
  lastLink = text;
  status('The link is ' + text.length + ' characters long.');
  statusLink('Open it', text);
  if (!navigator.clipboard) return false;
  navigator.clipboard.writeText(text).then(
    () => status('Copied a link of ' + text.length + ' characters that plays this world.'),
    () => {});
  return true;
}
export const sharedLink = () => lastLink;

// The settings the editor reads: the page's own address is where its
// share links go (share-page).
function writeSettings(FS) {
  let made = '';
  for (const part of ['home', 'web_user', '.config', 'qor']) {
    made += '/' + part;
    if (!FS.analyzePath(made).exists) FS.mkdir(made);
  }
  FS.writeFile(made + '/qor.conf', 'share-page = ' + location.origin + location.pathname + '\n');
}

// The bar in the editor: the downloads and the link. `FS` the program's.
export function setUpEditorBar(on) {
  for (const id of ['recording', 'continue']) {
    const el = document.getElementById(id);
    if (el) el.hidden = true;
  }
  const name = editedName();
  const base = name.replace(/\.QOR$/, '');
  button('Download .QOR', 'The world file, as the game plays it', () => {
    if (work) download(new Blob([work.bytes], { type: 'application/octet-stream' }), name);
  });
  button('Download .world', 'The world as a text source (qor-world build makes the .QOR)', () => {
    if (work) download(new Blob([work.source], { type: 'text/plain' }), base + '.world');
  });
  button('Copy link', 'A link that plays this world in any browser (the editor asks about ' +
    'the music and the speaker; Enter makes it)',
    () => on.sendKey({ code: 76, scan: 0, typed: false }));
  button('Play this world', 'The world from its start, in the game', async () => {
    if (work) location.href = location.pathname + (await worldLink(work.bytes));
  });
  listenForMouse(on.canvas);
}

// In the game: "Edit this world" opens the editor on the world the page
// plays, handed over in the tab's storage.
export function offerEditing(programFS, worldName) {
  // The page made one file carries no editor (the site has it).
  if (document.querySelector('script[id^="qor-file:"]')) return;
  button('Edit this world', 'The board editor on this world, in this page', () => {
    const name = worldName();
    const path = shared.folder + '/' + name;
    const FS = programFS();
    try {
      if (FS && FS.analyzePath(path).exists)
        sessionStorage.setItem(kHandedOver,
          JSON.stringify({ name, data: bytesToBase64(FS.readFile(path)) }));
    } catch {
      // the editor opens the world as the address gives it
    }
    location.href = location.pathname + '?edit=' + encodeURIComponent(name.replace(/\.QOR$/, '')) +
      location.hash;
  });
}
