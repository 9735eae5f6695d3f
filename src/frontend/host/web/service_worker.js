// The site's service worker (sw.js): the page plays offline once it has
// been opened online. The build writes the cache's name, made from the
// content of every file of the site, and the files the page needs to start;
// what the page fetches later (the synthesizer, the SoundFont once music
// was chosen) is kept as it comes. A new build has a new name: the browser
// installs its worker beside the old one, which takes over at once and
// removes the old cache, so the next load has every file of the new build
// (never a new qor.js with an old qor.wasm); a page open meanwhile says
// "Reload for the new version".
'use strict';

const kVersion = '@QOR_SITE_VERSION@';
// (The build writes the list and the version in; JSON in a string, so that
// the template is a script too.)
const kStartFiles = JSON.parse('[@QOR_SITE_FILES@]');
// Two copies of the site on one origin (two folders of one host) have a
// worker each and keep their caches apart: the name holds the scope.
const kPrefix = 'qor ' + self.registration.scope + ' ';
const kCache = kPrefix + kVersion;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(kCache);
    // Asked of the server again (a 304 where the browser has them already):
    // the files of this very build, not a copy an HTTP cache kept.
    await cache.addAll(kStartFiles.map((f) => new Request(f, { cache: 'no-cache' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith(kPrefix) && name !== kCache) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin ||
      !url.href.startsWith(self.registration.scope) || request.headers.has('range'))
    return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    // The page's address may carry answers (?midi=DEMO) and links (#world=):
    // one file all the same.
    const kept = await cache.match(request, { ignoreSearch: true });
    if (kept) return kept;
    const response = await fetch(request);
    if (response.ok && response.status === 200 && response.type === 'basic') {
      url.search = '';
      event.waitUntil(cache.put(url.href, response.clone()).catch(() => {}));
    }
    return response;
  })());
});
