// The settings the browser keeps for the page, in its localStorage under
// the namespace "qor:" ("qor:settings", one JSON object: the volumes, the
// gamepad box, full screen). Private browsing or a full storage: settings
// last for this page only. (The saves are kept by saves.js.)
const kNamespace = 'qor:';
const kSettings = kNamespace + 'settings';

// Earlier pages kept "qor-settings": moved into the namespace once, so
// nothing kept is lost.
function moveOldKeys() {
  const old = localStorage.getItem('qor-settings');
  if (old === null) return;
  if (localStorage.getItem(kSettings) === null) localStorage.setItem(kSettings, old);
  localStorage.removeItem('qor-settings');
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
