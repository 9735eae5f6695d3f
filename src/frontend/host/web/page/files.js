// The game's folder and what comes into it: the demo world and its tune,
// the font, a world or a recording from the link (#world=, #replay=), the
// files the player opens or drops; the address's answers as the program's
// arguments; and what goes out (the recording, a screenshot) as downloads.
// Nothing leaves the page otherwise.
import { base64ToBytes, base64urlToBytes, bytesToBase64url, gunzip, gzip } from './bytes.js';
import { status, statusLink } from './bar.js';
import * as shared from './interface.js';

export const params = new URLSearchParams(location.search);
export const hash = new URLSearchParams(location.hash.replace(/^#/, ''));
const kMaxMidiBytes = 16 << 20;
// A recording, dropped or from a link, unpacks to at most this.
const kMaxRecordingBytes = 16 << 20;
// A link in the address stays modest: a longer recording replays from the
// tab's own storage instead (the browser refuses an address of megabytes,
// and the game in progress would be lost to about:blank).
const kMaxLinkChars = 64 << 10;
const kKeptReplay = 'qor:replay';

// A file for the folder, named as DOS would show it.
export function folderName(name) {
  return name.replace(/^.*[\\/]/, '').toUpperCase();
}

// The page made one file (make web-single) carries the files it starts
// with in data blocks, base64: <script type="application/octet-stream"
// id="qor-file:NAME">. The file's bytes, or null.
export function carriedFile(name) {
  const el = document.getElementById('qor-file:' + name);
  return el ? base64ToBytes(el.textContent.trim()) : null;
}

// The world a page made by qor-world share --page carries (a data block,
// base64url): {name, bytes}, or null.
function builtInWorld() {
  const el = document.getElementById('qor-world');
  const text = el ? el.textContent.trim() : '';
  if (!text || !/^[A-Z0-9_-]{1,8}\.QOR$/.test(el.dataset.name)) return null;
  return { name: el.dataset.name, bytes: base64urlToBytes(text) };
}

async function fetchBytes(name) {
  const carried = carriedFile(name);
  if (carried) return carried;
  const r = await fetch(name);
  if (!r.ok) throw new Error(name + ': ' + r.status + ' ' + r.statusText);
  return new Uint8Array(await r.arrayBuffer());
}

export const worldLink = async (bytes) => '#world=' + bytesToBase64url(await gzip(bytes));

// The arguments of the address: ?midi=DEMO&music=on&speaker=on&notitle
// as the command line's --midi=DEMO --music=on --speaker=on --no-title.
const kAddressOptions = {
  midi: 'midi', music: 'music', speaker: 'speaker', notitle: 'no-title', 'no-title': 'no-title',
  // (gamepad is the page's own: see pad.js)
  'speaker-filter': 'speaker-filter', 'music-volume': 'music-volume',
  'effects-volume': 'effects-volume', continue: 'continue',
};
export function addressArguments() {
  const args = [];
  for (const [key, value] of params) {
    const name = kAddressOptions[key];
    if (!name) continue;
    // An empty midi= answers the MIDI file question with nothing (no tune).
    args.push(value === '' && name !== 'midi' ? '--' + name : '--' + name + '=' + value);
  }
  return args;
}

// The files the program starts with, asked for at once (while the program
// itself loads).
export function fetchStartFiles() {
  const files = Promise.all([
    fetchBytes('DEMO.QOR'), fetchBytes('DEMO.MID'),
    ...shared.fontFiles.map((f) => fetchBytes('fonts/' + f + '.gz')),
  ]);
  files.catch(() => {}); // reported when the folder is made
  return files;
}

// A world of the site's folder, named in the address (?world=NAME):
// {bytes}, or {why} when there is none.
async function siteWorld(name) {
  if (!/^[A-Za-z0-9_-]{1,8}$/.test(name))
    return { why: '?world=' + name + ' names no world: a name has up to 8 letters, digits, _ or -.' };
  try {
    const bytes = await fetchBytes(name.toUpperCase() + '.QOR');
    if (bytes.length > shared.maxWorldBytes) throw new Error('it is too large to be a world');
    return { bytes };
  } catch (e) {
    return { why: 'There is no world ' + name.toUpperCase() + '.QOR on this site (' + e.message + ').' };
  }
}

// The folder made in the program's file system `FS`, with the start files
// and the link's world or recording; adds to `args` what that asks for.
// {world: true when that gives the game its world (no world prompt then),
// notice: what the page has to say about it}.
export async function makeFolder(FS, startFiles, args) {
  FS.mkdir(shared.folder);
  FS.mkdir(shared.fontFolder);
  const [world, tune, ...fonts] = await startFiles;
  FS.writeFile(shared.folder + '/DEMO.QOR', world);
  FS.writeFile(shared.folder + '/DEMO.MID', tune);
  for (let i = 0; i < fonts.length; ++i)
    FS.writeFile(shared.fontFolder + '/' + shared.fontFiles[i], await gunzip(fonts[i]));
  FS.chdir(shared.folder);
  const linked = hash.get('world');
  const builtIn = linked || hash.get('replay') || hash.has('replay-kept') ? null : builtInWorld();
  if (builtIn) {
    // A page qor-world share --page wrote: its world starts.
    FS.writeFile(shared.folder + '/' + builtIn.name, builtIn.bytes);
    if (!params.has('continue')) args.push(builtIn.name.replace(/\.QOR$/, ''));
  }
  if (linked) {
    let bytes;
    try {
      bytes = await gunzip(base64urlToBytes(linked), shared.maxWorldBytes);
    } catch (e) {
      throw new Error('the world in the link cannot be read (' + e.message +
        '); a link holds a world file gzipped and base64url-encoded');
    }
    FS.writeFile(shared.folder + '/' + linkedName() + '.QOR', bytes);
    // Its tune, when the link carries one: NAME.MID beside it.
    if (hash.get('midi')) {
      try {
        FS.writeFile(shared.folder + '/' + linkedName() + '.MID',
          await gunzip(base64urlToBytes(hash.get('midi')), kMaxMidiBytes));
      } catch (e) {
        throw new Error('the tune in the link cannot be read (' + e.message + ')');
      }
    }
    args.push(linkedName());
    return { world: true };
  }
  if (hash.get('replay') || hash.has('replay-kept')) {
    const packed = hash.get('replay') || keptReplay();
    if (!packed)
      throw new Error('the recording opened in this tab is no longer kept; open it again');
    let bytes;
    try {
      bytes = await gunzip(base64urlToBytes(packed), kMaxRecordingBytes);
    } catch (e) {
      throw new Error('the recording in the link cannot be read (' + (e.message || e) +
        '); a link holds a recording gzipped and base64url-encoded, at most ' +
        (kMaxRecordingBytes >> 20) + ' MB unpacked');
    }
    FS.writeFile(shared.replay, bytes);
    args.push('--replay=' + shared.replay);
    // The replay bar's moment and speed when it started the replay again.
    const from = Number(hash.get('from'));
    if (from > 0) args.push('--replay-from=' + from);
    const speed = Number(hash.get('speed'));
    if (speed > 0) args.push('--replay-speed=' + speed);
    return { world: true };
  }
  if (params.has('continue')) {
    // Not the newest save: that may be another world's.
    args.push(pageWorld().replace(/\.QOR$/, ''));
    return { world: true };
  }
  if (builtIn) return { world: true };
  const named = params.get('world');
  if (!named) return { world: false };
  const found = await siteWorld(named);
  if (!found.bytes) return { world: false, notice: found.why };
  FS.writeFile(shared.folder + '/' + named.toUpperCase() + '.QOR', found.bytes);
  args.push(named.toUpperCase());
  return { world: true };
}

// The linked world's name (&name=, as qor-world share gives it): letters,
// digits, '-' and '_', at most 32; LINKED without one.
function linkedName() {
  const name = (hash.get('name') || '').toUpperCase().replace(/[^A-Z0-9_-]/g, '').slice(0, 32);
  return name || 'LINKED';
}

// A recording too long for a link, kept by the tab (sessionStorage) while
// it replays; false when the browser has no room for it.
function keepReplay(packed) {
  try {
    sessionStorage.setItem(kKeptReplay, packed);
    return true;
  } catch {
    return false;
  }
}

function keptReplay() {
  try {
    return sessionStorage.getItem(kKeptReplay);
  } catch {
    return null;
  }
}

// Calls `onWorld(name, empty)` when the game opens its world file (the
// first .QOR it opens): `empty` when there was none of that name, or it
// held nothing (the game then plays an empty world, as it always has).
let pageWrites = false; // the page writes a file into the folder
export function watchWorldOpened(FS, onWorld) {
  const open = FS.open;
  FS.open = (path, ...rest) => {
    if (onWorld && !pageWrites && typeof path === 'string' && /\.QOR$/i.test(path)) {
      const was = FS.analyzePath(path);
      const empty = !was.exists || !was.object || FS.stat(path).size === 0;
      const tell = onWorld;
      onWorld = null;
      setTimeout(() => tell(folderName(path), empty), 0);
    }
    return open(path, ...rest);
  };
}

// The world the page plays from the start: the linked one, the one written
// in, or the demo.
export function pageWorld() {
  if (hash.get('world')) return linkedName() + '.QOR';
  const w = builtInWorld();
  return w ? w.name : 'DEMO.QOR';
}

// Files chosen or dropped go into the folder, where the prompts' listings
// show them. A world chosen once the game is past its prompt gets a link
// that plays it (the game plays one world a run). A recording: the page
// starts again and replays it, from a link that shows the run to whoever
// opens it. A saved game goes to `takeSave` (a promise). The names of the
// files put in the folder.
export async function takeFiles(FS, list, takeSave) {
  const names = [];
  let world = null;
  for (const file of list) {
    const name = folderName(file.name);
    if (/\.REC$/.test(name)) {
      if (file.size > kMaxRecordingBytes) {
        status(file.name + ' is too large to replay here (over ' + (kMaxRecordingBytes >> 20) +
          ' MB); replay it with qor --replay');
        continue;
      }
      const packed = bytesToBase64url(await gzip(new Uint8Array(await file.arrayBuffer())));
      if (packed.length <= kMaxLinkChars) {
        location.hash = '#replay=' + packed;
      } else if (keepReplay(packed)) {
        // Kept by the tab, not put into the address; a new hash restarts.
        if (location.hash === '#replay-kept') location.reload();
        else location.hash = '#replay-kept';
      } else {
        status(file.name + ' is too large to replay in this browser\'s storage; replay it with ' +
          'qor --replay');
      }
      return [];
    }
    if (/\.SAV$/.test(name)) {
      await takeSave(file);
      continue;
    }
    if (!/\.(QOR|MID|MIDI)$/.test(name)) {
      status(file.name + ' is not a world (.QOR), a MIDI file (.MID), a recording (.rec) or a ' +
        'saved game (.sav); it is left out');
      continue;
    }
    const isWorld = name.endsWith('.QOR');
    if (file.size > (isWorld ? shared.maxWorldBytes : kMaxMidiBytes)) {
      status(file.name + ' is too large to be a ' + (isWorld ? 'world' : 'MIDI') +
        ' file; it is left out');
      continue;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    pageWrites = true; // not the game's opening
    try {
      FS.writeFile(shared.folder + '/' + name, bytes);
    } finally {
      pageWrites = false;
    }
    names.push(name);
    if (isWorld) world = bytes;
  }
  if (!names.length) return names;
  status(names.join(', ') + (names.length > 1 ? ' are' : ' is') + ' in the folder now.');
  if (world) {
    statusLink('Play ' + names.filter((n) => n.endsWith('.QOR')).pop() + ' from the start',
      location.pathname + location.search + (await worldLink(world)));
  }
  return names;
}

// "qor-YYYYMMDD-HHMMSS", local time: the name of a file the page makes.
export function timeStamp() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return 'qor-' + d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
    two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds());
}

export function download(blob, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

// The recording of the run so far (the program writes it as the run goes).
export const recording = (FS) => FS.readFile(shared.recording);

export function downloadRecording(FS) {
  if (!(self.crypto && crypto.subtle)) {
    // Its file lines would have no SHA-256, and no qor could replay it.
    status('This page cannot make a recording that replays: the browser gives the SHA-256 ' +
      'of the files only to a page served from this machine or over https');
    return;
  }
  let bytes;
  try {
    bytes = recording(FS);
  } catch {
    status('There is no recording yet');
    return;
  }
  download(new Blob([bytes], { type: 'text/plain' }), timeStamp() + '.rec');
}
