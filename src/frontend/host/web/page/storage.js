// What the browser keeps for the page, in its localStorage under the
// namespace "qor:": the settings ("qor:settings", one JSON object: the
// volumes, the gamepad box, full screen) and each save file whole
// ("qor:save:" and its file name: {time, data in base64}). Saves are about
// 52 KB: a few dozen worlds fit the browser's few megabytes. Reads and
// writes are synchronous, as the program reads its saves' folder at once.
// Private browsing or a full storage: settings last for this page only,
// and a save says why it was not kept.
import { base64ToBytes, bytesToBase64 } from './bytes.js';

const kNamespace = 'qor:';
const kSettings = kNamespace + 'settings';
const kSavePrefix = kNamespace + 'save:';

// Earlier pages kept "qor-settings" and "qor-save:NAME": moved into the
// namespace once, so nothing kept is lost.
function moveOldKeys() {
  const old = [];
  for (let i = 0; i < localStorage.length; ++i) {
    const key = localStorage.key(i);
    if (key === 'qor-settings' || key.startsWith('qor-save:')) old.push(key);
  }
  for (const key of old) {
    const to = key === 'qor-settings' ? kSettings : kSavePrefix + key.slice('qor-save:'.length);
    if (localStorage.getItem(to) === null) localStorage.setItem(to, localStorage.getItem(key));
    localStorage.removeItem(key);
  }
}
try {
  moveOldKeys();
} catch {
  // no storage
}

// The settings, as kept (an empty object the first time).
export function loadSettings() {
  try {
    const s = JSON.parse(localStorage.getItem(kSettings) || '{}');
    return s && typeof s === 'object' ? s : {};
  } catch {
    return {};
  }
}

export function keepSettings(settings) {
  try {
    localStorage.setItem(kSettings, JSON.stringify(settings));
  } catch {
    // settings last for this page only
  }
}

// The file names of the kept saves.
export function saveNames() {
  const out = [];
  try {
    for (let i = 0; i < localStorage.length; ++i) {
      const key = localStorage.key(i);
      if (key.startsWith(kSavePrefix)) out.push(key.slice(kSavePrefix.length));
    }
  } catch {
    // no storage: no saves
  }
  return out;
}

// A kept save: {bytes, time (ms since 1970)}; throws when it cannot be read.
export function readSave(name) {
  const kept = JSON.parse(localStorage.getItem(kSavePrefix + name));
  return { bytes: base64ToBytes(kept.data), time: kept.time };
}

// Keeps a save: '' when kept, else why not.
export function keepSave(name, bytes) {
  try {
    localStorage.setItem(kSavePrefix + name,
      JSON.stringify({ time: Date.now(), data: bytesToBase64(bytes) }));
  } catch (e) {
    return "the browser's storage did not take it (" + e.name + ')';
  }
  return '';
}
