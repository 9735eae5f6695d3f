// Keys for the PC's key buffer: the keyboard and pasted text, queued for
// the program, which takes them as it pumps its input; and the idle wait,
// which a key ends early. A key is {code, scan, typed}: the PC's character
// code, or code 0 and the scan code of an extended key; `typed` for text
// typed for the player (a paste), which waits for room in the buffer
// instead of being dropped.
import { cp437, pcKeys } from './interface.js';

// The browser's names of the keys the game gets beside characters, by the
// names the program gives them.
const kNamedKeys = {
  Enter: 'Enter', Escape: 'Esc', Backspace: 'Bksp', ArrowUp: 'Up', ArrowDown: 'Down',
  ArrowLeft: 'Left', ArrowRight: 'Right', Home: 'Home', End: 'End', PageUp: 'PgUp',
  PageDown: 'PgDn', Insert: 'Ins', Delete: 'Del',
  F1: 'F1', F2: 'F2', F3: 'F3', F4: 'F4', F5: 'F5', F6: 'F6', F7: 'F7', F8: 'F8', F9: 'F9',
  F10: 'F10',
};
// The PC's code of each character above 127.
const kHighCodes = new Map(cp437.slice(128).map((u, i) => [String.fromCodePoint(u), 128 + i]));

// The PC's code of a character, or -1 where code page 437 has none.
export function pcCode(ch) {
  const u = ch.codePointAt(0);
  if (u < 128) return u;
  return kHighCodes.has(ch) ? kHighCodes.get(ch) : -1;
}

// The key of a keydown, or null for a key the game does not get.
export function keyOf(e) {
  if (e.ctrlKey || e.metaKey || e.altKey) return null;
  if (e.key in kNamedKeys) {
    const k = pcKeys[kNamedKeys[e.key]];
    return { code: k.code, scan: k.scan, typed: false };
  }
  if (Array.from(e.key).length !== 1) return null;
  const code = pcCode(e.key);
  return code < 0 ? null : { code, scan: 0, typed: false };
}

const queue = [];
let inputFlag = false;
let wake = null;
let keyAt = 0; // when the last key came (for the bench), 0 once taken

// Wakes the game from its idle wait: input is there for it.
export function wakeGame() {
  inputFlag = true;
  if (wake) {
    const w = wake;
    wake = null;
    w();
  }
}

export function sendKey(key) {
  queue.push(key);
  wakeGame();
}

// Text typed for the player: each character the PC has, a line end as Enter.
export function typeText(text) {
  for (const ch of text.replace(/\r\n?/g, '\n')) {
    const code = ch === '\n' ? pcKeys.Enter.code : pcCode(ch);
    if (code >= 0) queue.push({ code, scan: 0, typed: true });
  }
  wakeGame();
}

let lastTaken = -1;
export function takeKey() {
  const k = queue.length ? queue.shift() : null;
  if (k) lastTaken = k.code;
  return k;
}

// The character code of the key the game took last from the page (-1: none).
export const lastKeyCode = () => lastTaken;

// Whether input came since the last look.
export function inputWaiting() {
  const was = inputFlag || queue.length > 0;
  inputFlag = false;
  return was;
}

// When the last key came (performance.now()), once: 0 after.
export function takeKeyTime() {
  const at = keyAt;
  keyAt = 0;
  return at;
}

// The idle wait: a timer, or a key first. A wait of 0 still lets the page
// run (a message, not a timer, so it is not slowed to 4 ms).
const channel = new MessageChannel();
let channelWaiter = null;
channel.port1.onmessage = () => {
  const w = channelWaiter;
  channelWaiter = null;
  if (w) w();
};
export function sleep(ms) {
  return new Promise((resolve) => {
    if (ms <= 0) {
      channelWaiter = resolve;
      channel.port2.postMessage(0);
      return;
    }
    let timer = 0;
    wake = () => {
      clearTimeout(timer);
      resolve();
    };
    // Whole milliseconds, never early; no timer at all when the game
    // waits for input alone.
    if (!Number.isFinite(ms)) return;
    timer = setTimeout(() => {
      wake = null;
      resolve();
    }, Math.ceil(ms));
  });
}

// Keys go to the game from the picture (or nothing focused); a control of
// the page that has the focus (a button, a link, a field, the keys' table)
// keeps its keys, so that the page works from the keyboard.
function gameHasFocus(e) {
  const t = e.target;
  if (document.querySelector('dialog[open]')) return false;
  return !(t && ['INPUT', 'SELECT', 'TEXTAREA', 'BUTTON', 'A', 'SUMMARY'].includes(t.tagName));
}

// The keyboard and paste. `on`: first() for any key (sound may start),
// fullScreen() for F11, screenshot() for F12, volumeKey(name) for F7..F10,
// running() while the game takes keys.
export function listenForKeys(on) {
  window.addEventListener('keydown', (e) => {
    on.first();
    if (!gameHasFocus(e)) return;
    if ((e.key === 'F11' || e.key === 'F12') && !e.ctrlKey && !e.altKey) {
      e.preventDefault();
      if (e.key === 'F11') on.fullScreen();
      else on.screenshot();
      return;
    }
    // F7..F10 move the volume sliders, as they change the levels natively;
    // the game never sees them.
    if (/^F(7|8|9|10)$/.test(e.key) && !e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      on.volumeKey(e.key);
      return;
    }
    // Tab moves the focus through the page, as on any page (the game has
    // no use for it).
    if (e.key === 'Tab') return;
    const key = keyOf(e);
    if (!key) return;
    e.preventDefault();
    if (!on.running()) return;
    keyAt = performance.now();
    sendKey(key);
  });
  window.addEventListener('paste', (e) => {
    if (!gameHasFocus(e) || !on.running()) return;
    e.preventDefault();
    typeText(e.clipboardData.getData('text'));
  });
}
