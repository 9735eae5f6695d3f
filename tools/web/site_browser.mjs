// What the page's test, its bench and the screenshots tool share: the site
// served on 127.0.0.1 (Python's http.server on a free port) and Debian's
// chromium started headless through playwright-core.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';

// The static server for `site`: { server, url }, once it says its port (at
// most 20 s); it is killed when this process exits.
export function serveSite(site) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
      '--directory', site], { stdio: ['ignore', 'pipe', 'pipe'] });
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

// Debian's chromium, headless, with `args` beside the sandbox switch.
export function launchChromium(nodeModules, args = []) {
  const { chromium } = createRequire(path.join(nodeModules, 'x.js'))('playwright-core');
  return chromium.launch({ executablePath: '/usr/bin/chromium', timeout: 60000,
    args: ['--no-sandbox', ...args] });
}
