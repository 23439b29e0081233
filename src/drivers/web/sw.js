// SPDX-License-Identifier: MIT
// Keeps the page's files, so that after one visit the page opens with the
// network gone. The build puts kFiles (the page's files) and kVersion (a
// digest of their contents) before this text; a new digest is a new worker,
// which the browser installs on the next visit: it fetches the new files,
// takes over, and drops the old copy.

const kCache = `zirlep3-${kVersion}`;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache)
    .then((cache) => cache.addAll(kFiles.map((f) => new Request(f, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('zirlep3-') && k !== kCache).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

// The page's own files from the copy, the query aside (it is the options);
// anything else from the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  event.respondWith(caches.open(kCache)
    .then((cache) => cache.match(request, { ignoreSearch: request.mode === 'navigate' }))
    .then((kept) => kept || fetch(request)));
});
