// The page's service worker: it keeps the page and every file it loads, so that the game
// installed on a phone's home screen starts, and plays Classic, without a network. The files
// have content-hashed names, so a new build brings new names and the old ones are dropped
// with the old cache; the page itself is asked of the network first and kept copy second.
// The cloud's own calls (everything outside the page's folder) are never touched.
'use strict';
const k_cache = 'tavrik-@VERSION@';
const k_files = [@FILES@];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(k_cache).then((cache) => cache.addAll(k_files))
                      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(
      names.filter((n) => n.startsWith('tavrik-') && n !== k_cache).map((n) => caches.delete(n))))
                      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  const scope = new URL(self.registration.scope);
  if (request.method !== 'GET' || url.origin !== scope.origin ||
      !url.pathname.startsWith(scope.pathname))
    return;
  if (request.mode === 'navigate') {
    event.respondWith(fetch(request).then((answer) => {
      if (answer.ok) {
        const copy = answer.clone();
        caches.open(k_cache).then((cache) => cache.put(scope.href, copy));
      }
      return answer;
    }).catch(() => caches.match(scope.href).then((kept) => kept || Response.error())));
    return;
  }
  event.respondWith(caches.match(request, {ignoreSearch: true})
                        .then((kept) => kept || fetch(request)));
});
