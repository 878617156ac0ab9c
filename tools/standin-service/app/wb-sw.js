// The workbench's service worker: keeps the app's own files for the next start and answers them
// from its cache; everything else (the data, the service's other pages) goes to the network.
const CACHE = 'tessivo-workbench-v1';
const SHELL = ['/app/wb-app.js', '/app/wb-vendor.js', '/app/wb-leads.js', '/app/wb-app.css'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(SHELL)));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((name) => name !== CACHE).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()),
  );
});

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== self.location.origin || !SHELL.includes(url.pathname)) return;
  event.respondWith(caches.match(event.request).then((kept) => kept || fetch(event.request)));
});
