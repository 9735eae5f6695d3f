// The first screen and the end: the game's name, a line on what it is, a
// way in (the demo with the usual answers typed for the player, a world
// opened, or the prompt itself) and the keys; when the game ends, a way to
// play again or to choose another world.
import { typeText } from './keys.js';

const $ = (id) => document.getElementById(id);

// The answers a player usually gives the demo: its world and tune, a key
// for the title, the keyboard, colour, music and speaker on, a key to start;
// those that the address gives ahead (`params`) are not typed again.
function demoAnswers(params) {
  const given = (name) => params.has(name);
  const config = given('music') || given('speaker');
  const title = given('notitle') || given('no-title');
  return 'DEMO\n' + (given('midi') ? '' : 'DEMO\n') + (title ? '' : '\n') + (config ? '' : 'kc') +
    (given('music') ? '' : 'y') + (given('speaker') ? '' : 'y') + (title ? '' : '\n');
}

export function showKeys() {
  const d = $('keys-help');
  if (d && !d.open) d.showModal();
}

// The first screen, until the world prompt is answered. `on`: open() opens
// a world, demo() as the demo starts, back() gives the keys to the game
// again; `params`: the address's.
export function showWelcome(on, params) {
  const w = $('welcome');
  if (!w) return;
  w.hidden = false;
  const hint = w.querySelector('.hint');
  if (hint && document.body.classList.contains('touch'))
    hint.textContent = 'Or tap a world\'s name below, or ⌨ to type one.';
  const demo = $('play-demo');
  if (demo) {
    demo.addEventListener('click', () => {
      hideWelcome();
      typeText(demoAnswers(params));
      on.demo();
      on.back();
    });
  }
  const open = $('open-world');
  if (open) open.addEventListener('click', on.open);
}

export function hideWelcome() {
  const w = $('welcome');
  if (w) w.hidden = true;
}

// The buttons of the bar and the first screen that show the keys.
export function setUpKeysHelp(back) {
  for (const b of document.querySelectorAll('.show-keys')) b.addEventListener('click', showKeys);
  const d = $('keys-help');
  if (d) d.addEventListener('close', back);
}

// The game has ended: play the same again, or go back to the first screen.
export function offerAgain() {
  const choices = $('ended-choices');
  if (!choices) return;
  choices.hidden = false;
  $('play-again').addEventListener('click', () => location.reload());
  $('other-world').addEventListener('click', () => {
    location.href = location.pathname;
  });
  $('play-again').focus();
}
