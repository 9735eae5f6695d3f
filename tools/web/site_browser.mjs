// What the page's test, its bench and the screenshots tool share: the site
// served on 127.0.0.1 as `make web-serve` serves it (tools/web/serve.py on a
// free port) and Debian's chromium started headless through playwright-core.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);

// The static server for `site`: { server, url }, once it says its port (at
// most 20 s); it is killed when this process exits.
export function serveSite(site) {
  return new Promise((resolve, reject) => {
    const server = spawn(path.join(here, 'serve.py'), ['--port', '0', site],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    process.on('exit', () => server.kill()); // whatever happens after
    let text = '';
    const timer = setTimeout(() => reject(new Error('the web server did not start: ' + text)), 20000);
    server.stdout.on('data', (d) => {
      text += d;
      const m = /port (\d+)/.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve({ server, url: `http://127.0.0.1:${m[1]}/` });
      }
    });
    server.stderr.on('data', () => {}); // the request log
    server.on('exit', (code) => reject(new Error('the web server ended: ' + code + ' ' + text)));
  });
}

const playwright = (nodeModules) => createRequire(path.join(nodeModules, 'x.js'))('playwright-core');

// Debian's chromium, headless, with `args` beside the sandbox switch.
export function launchChromium(nodeModules, args = []) {
  return playwright(nodeModules).chromium.launch({ executablePath: '/usr/bin/chromium',
    timeout: 60000, args: ['--no-sandbox', ...args] });
}

// The same with a profile in the folder `profile`, as a player's browser
// has (an incognito one never finds a page installable): a context whose
// pages share its storage and service workers.
export function launchChromiumProfile(nodeModules, profile, args = [], options = {}) {
  return playwright(nodeModules).chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', timeout: 60000, args: ['--no-sandbox', ...args],
    ...options });
}
