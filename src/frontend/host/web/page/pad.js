// The first gamepad in the Gamepad API's standard layout, which the
// program reads by its pad table. Only when the player asks for it (the
// bar's box, kept; or ?gamepad): once a page listens for pads the browser
// looks at its devices sixty times a second, which costs more than the
// whole game at rest.
import { wakeGame } from './keys.js';

let padsSeen = false; // no look at the Gamepad API before a pad has shown up
let listening = false;

function standardPad() {
  if (!padsSeen || !navigator.getGamepads) return null;
  for (const p of navigator.getGamepads()) if (p && p.connected && p.mapping === 'standard') return p;
  return null;
}

// Buttons 0..15 of the pad, pressed or not; null when there is no pad.
export function padButtons() {
  const p = standardPad();
  if (!p) return null;
  return Array.from({ length: 16 }, (_, i) => i < p.buttons.length && p.buttons[i].pressed);
}

// The left stick, each axis -1..1; {x: 0, y: 0} when there is none.
export function padStick() {
  const p = standardPad();
  if (!p || p.axes.length < 2) return { x: 0, y: 0 };
  return { x: p.axes[0], y: p.axes[1] };
}

// A pad plugged in wakes the game, which then looks at it every frame's
// time while it is there. Listening stops with the page: unticked, the
// next visit does not listen.
export function listenForPads() {
  if (listening) return;
  listening = true;
  window.addEventListener('gamepadconnected', () => {
    padsSeen = true;
    wakeGame();
  });
  // A pad already known to the browser shows up at once.
  if (navigator.getGamepads && Array.from(navigator.getGamepads()).some((p) => p)) padsSeen = true;
}
