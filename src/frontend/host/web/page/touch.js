// Play on a touch screen (and only there: a coarse pointer or touch
// points): a direction pad whose held direction repeats as a held key does
// (the gamepad's timing), buttons for the game's keys, the answers of the
// game's question of the moment (the files its listing showed, its "yes"
// and "no"), and the phone's own keyboard for the prompts and the console
// (a text field out of sight, whose input becomes PC keys: phones send no
// key codes for what is typed). Every button is a PC key through the same
// key buffer as the keyboard's, so recordings and replays are unchanged.
import { pcKeys, repeatDelay, repeatRate } from './interface.js';
import { pcCode, sendKey, typeText } from './keys.js';

const $ = (id) => document.getElementById(id);

export const isTouchScreen = () =>
  window.matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;

// The PC key of a button's name: a key-script name (Up, Enter, Esc) or a
// character.
function keyNamed(name) {
  if (name in pcKeys) return { code: pcKeys[name].code, scan: pcKeys[name].scan, typed: false };
  return { code: pcCode(name), scan: 0, typed: false };
}

// A button that types `key` when touched; held, again and again after the
// repeat delay when `repeats`. `first()` on every touch (sound may start).
function holdable(button, key, repeats, first) {
  let timer = 0;
  const release = () => {
    clearTimeout(timer);
    timer = 0;
    button.classList.remove('held');
  };
  button.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    first();
    release();
    button.classList.add('held');
    sendKey({ ...key });
    if (!repeats) return;
    const start = performance.now() + repeatDelay * 1000;
    let n = 0;
    const again = () => {
      sendKey({ ...key });
      ++n;
      timer = setTimeout(again, Math.max(0, start + (n * 1000) / repeatRate - performance.now()));
    };
    timer = setTimeout(again, repeatDelay * 1000);
  });
  for (const end of ['pointerup', 'pointercancel', 'lostpointercapture']) button.addEventListener(end, release);
  // The click that follows a touch must not type the key again; one from
  // the keyboard or a screen reader (no pointer went down) types it.
  button.addEventListener('click', (e) => {
    e.preventDefault();
    if (e.detail === 0) sendKey({ ...key });
  });
}

// The label of a prompt's answer keys.
function keysLabel(keys) {
  if (keys.length === 1 && keys[0].code === pcKeys.Enter.code) return 'Enter';
  return keys.map((k) => String.fromCharCode(k.code).toUpperCase()).join('');
}

let ask = null;
let onFirst = () => {};

// The game's question of the moment ({yes, no, files}; all empty: none).
export function showPrompt(prompt) {
  if (!ask) return;
  ask.replaceChildren();
  const add = (label, title, f) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.title = title;
    b.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      onFirst();
      f();
    });
    b.addEventListener('click', (e) => {
      // From the keyboard or a screen reader (no pointer went down).
      if (e.detail === 0) f();
    });
    ask.appendChild(b);
  };
  if (prompt.files.length) {
    for (const file of prompt.files) {
      const base = file.replace(/\.[^.]*$/, '');
      add(base, 'Types ' + base + ' and Enter', () => typeText(base + '\n'));
    }
    return;
  }
  const keyList = (keys) => () => keys.forEach((k) => sendKey({ code: k.code, scan: k.scan, typed: false }));
  if (prompt.yes.length) add(keysLabel(prompt.yes), 'The answer yes', keyList(prompt.yes));
  if (prompt.no.length) add(keysLabel(prompt.no), 'The answer no', keyList(prompt.no));
}

// The phone's keyboard: the field keeps one space, so that the keyboard's
// backspace always has something to delete.
function listenForTyping() {
  const field = $('typing');
  const form = $('typing-form');
  if (!field || !form) return;
  const reset = () => {
    field.value = ' ';
    field.setSelectionRange(1, 1);
  };
  reset();
  const take = () => {
    const v = field.value;
    if (v.length === 0) sendKey(keyNamed('Bksp'));
    else if (v.length > 1) typeText(v.slice(1));
    reset();
  };
  field.addEventListener('input', (e) => {
    if (!e.isComposing) take();
  });
  field.addEventListener('compositionend', take);
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    take();
    sendKey(keyNamed('Enter'));
  });
}

// Opens the phone's keyboard (from a touch: browsers open it only then).
export function openKeyboard() {
  const field = $('typing');
  if (field) field.focus({ preventScroll: true });
}

// Shows the controls on a touch screen; `first()` on every touch.
export function setUpTouch(first) {
  if (!isTouchScreen()) return false;
  onFirst = first;
  document.body.classList.add('touch');
  ask = $('touch-ask');
  for (const id of ['touch-pad', 'touch-keys', 'touch-ask']) {
    const el = $(id);
    if (el) el.hidden = false;
  }
  for (const b of document.querySelectorAll('#touch-pad button, #touch-keys button[data-key]')) {
    const name = b.dataset.key;
    holdable(b, keyNamed(name), ['Up', 'Down', 'Left', 'Right'].includes(name), first);
  }
  // The console and the prompts take typed words: the keyboard opens with "?".
  const console = document.querySelector('#touch-keys button[data-key="?"]');
  if (console) console.addEventListener('pointerup', openKeyboard);
  const type = $('type');
  if (type) {
    type.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      first();
    });
    type.addEventListener('pointerup', openKeyboard);
    type.addEventListener('click', openKeyboard);
  }
  listenForTyping();
  return true;
}
