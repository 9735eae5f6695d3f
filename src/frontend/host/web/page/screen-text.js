// The screen's text for screen readers: a copy of the rows the program says
// changed (in play only the sidebar's part: the counters, the modes, the
// notices), out of sight in a polite live region, so that a screen reader
// says "Health: 102" after a heart.
const rows = [];

export function screenRow(row, text) {
  const region = document.getElementById('screen-text');
  if (!region) return;
  while (rows.length < row) {
    const p = document.createElement('p');
    region.appendChild(p);
    rows.push(p);
  }
  rows[row - 1].textContent = text;
}
