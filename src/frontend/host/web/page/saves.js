// The saves the browser keeps for this page: each save file whole, in
// IndexedDB (database "qor", store "saves"), under the page's own path and
// the file's name, which holds the world's name and the first 16 hex digits
// of its SHA-256 (DEMO.QOR-014e9daab5a5f15e.sav). Two copies of the page on
// one origin (two folders of a host; every game of some hosting sites
// shares one origin) never touch each other's saves. The browser is asked
// to keep the storage for good after the first save, and the page says
// whether it will. A save the storage refuses (full, none in private
// browsing) changes nothing kept: the last good save stays.
//
// A save file opened on the page (as `qor --continue` reads it natively) is
// checked as the program checks one: the signature, the format's version,
// the checksum and the world it is for.
import { base64ToBytes } from './bytes.js';

const kDatabase = 'qor';
const kStore = 'saves';
const kSignature = 'QORSAVE\x1a';
const kFormatVersion = 1; // the save format this page reads (docs/save-format.md)
const kChecksumSize = 64;
const kLargestSave = 16 << 20;
// Saves the page kept before, in localStorage ("qor:save:NAME", {time,
// data in base64}): moved here once, for this page's path.
const kOldSavePrefixes = ['qor:save:', 'qor-save:'];

// The page's own path: "/qor/" for /qor/ and /qor/index.html alike.
export const pagePath = () => location.pathname.replace(/\/index\.html$/, '/');

function request(r) {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

function finished(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    // (The failing request's error; the transaction's own comes with its abort.)
    transaction.onerror = (e) => reject(e.target.error || transaction.error);
    transaction.onabort = () => reject(transaction.error || new DOMException('aborted', 'AbortError'));
  });
}

let opened = null;
function database() {
  if (!opened) {
    opened = new Promise((resolve, reject) => {
      if (!window.indexedDB) {
        reject(new DOMException('this browser has no IndexedDB', 'NotSupportedError'));
        return;
      }
      // The store is made when the database is; a database "qor" without
      // it (made by someone else) gets it in a version after its own.
      const open = (version) => {
        const r = indexedDB.open(kDatabase, version);
        r.onupgradeneeded = () => {
          if (!r.result.objectStoreNames.contains(kStore))
            r.result.createObjectStore(kStore, { keyPath: ['page', 'name'] });
        };
        r.onsuccess = () => {
          const db = r.result;
          if (db.objectStoreNames.contains(kStore)) {
            db.onversionchange = () => db.close(); // a later page's wants in
            resolve(db);
            return;
          }
          db.close();
          open(db.version + 1);
        };
        r.onerror = () => reject(r.error);
        r.onblocked = () => reject(new DOMException('another tab holds an older store', 'AbortError'));
      };
      open(undefined);
    });
    opened.catch(() => {});
  }
  return opened;
}

const pageRange = () => IDBKeyRange.bound([pagePath(), ''], [pagePath(), '\uffff']);

async function moveOldSaves(db) {
  const old = [];
  try {
    for (let i = 0; i < localStorage.length; ++i) {
      const key = localStorage.key(i);
      const prefix = kOldSavePrefixes.find((p) => key.startsWith(p));
      if (prefix) old.push([key, key.slice(prefix.length)]);
    }
  } catch {
    return; // no localStorage
  }
  if (!old.length) return;
  const have = new Set((await request(db.transaction(kStore, 'readonly').objectStore(kStore)
    .getAllKeys(pageRange()))).map((k) => k[1]));
  const t = db.transaction(kStore, 'readwrite');
  for (const [key, name] of old) {
    if (have.has(name) || !/^[^/]+\.sav$/.test(name)) continue;
    try {
      const kept = JSON.parse(localStorage.getItem(key));
      t.objectStore(kStore).put({ page: pagePath(), name, time: kept.time,
        bytes: base64ToBytes(kept.data) });
    } catch (e) {
      console.warn('the save ' + name + ' kept before cannot be read: ' + e.message);
    }
  }
  await finished(t);
  for (const [key] of old) localStorage.removeItem(key);
}

// This page's saves: [{name, time, bytes}], none when the browser keeps
// nothing for the page.
let listed = null;
export function pageSaves() {
  if (!listed) {
    listed = (async () => {
      try {
        const db = await database();
        await moveOldSaves(db);
        return await request(db.transaction(kStore, 'readonly').objectStore(kStore)
          .getAll(pageRange()));
      } catch (e) {
        console.warn('no saves kept by this browser: ' + e.message);
        return [];
      }
    })();
  }
  return listed;
}

function storageReason(e) {
  if (e && e.name === 'QuotaExceededError') return "the browser's storage for this page is full";
  return "the browser's storage did not take it (" + (e ? e.name + ': ' + e.message : 'no reason') +
    ')';
}

// Keeps the save `name` (its bytes): '' when kept, else why not.
export async function keepSave(name, bytes) {
  try {
    const db = await database();
    const t = db.transaction(kStore, 'readwrite');
    const save = { page: pagePath(), name, time: Date.now(), bytes: new Uint8Array(bytes) };
    t.objectStore(kStore).put(save);
    await finished(t);
    const saves = await pageSaves();
    const i = saves.findIndex((s) => s.name === name);
    if (i >= 0) saves[i] = save;
    else saves.push(save);
    return '';
  } catch (e) {
    return storageReason(e);
  }
}

// Once a save is kept: asks the browser to keep the page's storage for
// good (not cleared when it wants room or after weeks without a visit);
// `say` gets what the browser answered (once a page's load).
let askedToPersist = false;
export async function askToPersist(say) {
  if (askedToPersist || !navigator.storage || !navigator.storage.persist) return;
  askedToPersist = true;
  let granted = false;
  try {
    granted = (await navigator.storage.persisted()) || (await navigator.storage.persist());
  } catch {
    granted = false;
  }
  say(granted ? 'Saved in this browser, which keeps its saves for good.'
    : 'Saved in this browser, which may clear its saves one day: download the save to keep it.');
}

async function sha256Hex(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

// A save file opened on the page, checked against the world `worldName`
// (its bytes `world`) as the program checks it: {name} (the name it is
// kept under) or {why}.
export async function checkSave(fileName, bytes, worldName, world) {
  const text = (from, to) => String.fromCharCode.apply(null, bytes.subarray(from, to));
  if (bytes.length > kLargestSave) return { why: fileName + ' is too large to be a saved game' };
  if (bytes.length < kSignature.length + 2 || text(0, kSignature.length) !== kSignature)
    return { why: fileName + ' is not a saved game of qor' };
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const version = view.getUint16(kSignature.length, true);
  if (version === 0 || version > kFormatVersion) {
    return { why: fileName + ' is a saved game of format version ' + version +
      '; this page reads version ' + kFormatVersion };
  }
  if (bytes.length < kSignature.length + 2 + kChecksumSize)
    return { why: fileName + ' is damaged (cut short)' };
  if (!crypto.subtle) {
    return { why: 'this page cannot check a save (the browser gives a checksum only to a page ' +
      'served from this machine or over https)' };
  }
  const body = bytes.length - kChecksumSize;
  if (await sha256Hex(bytes.subarray(0, body)) !== text(body, bytes.length))
    return { why: fileName + ' is damaged (its checksum does not match)' };
  // After the version: the flags (2 bytes), then the world's digest as a
  // text (a 32-bit length, 64 hex digits).
  let at = kSignature.length + 4;
  const digestLength = at + 4 <= body ? view.getUint32(at, true) : -1;
  at += 4;
  if (digestLength !== 64 || at + 64 > body)
    return { why: fileName + ' is damaged (its parts do not fit together)' };
  const digest = text(at, at + 64);
  if (digest !== await sha256Hex(world)) {
    return { why: fileName + ' is a save of another world, not of ' + worldName +
      ' as this page has it' };
  }
  return { name: worldName + '-' + digest.slice(0, 16) + '.sav' };
}
