// The workbench's entry module: the shell of the app, its storage and data, and the ready report
// once the leads are on screen. The leads route comes as a chunk of its own (wb-leads.js).
import { afterPaint, h, lazy, render, useEffect, useState } from './wb-vendor.js';

const started = performance.now();
// What tests and benchmarks read: how the boot went and when the app was ready.
const app = (window.__app = {
  report: null,
  ready_ms: null,
  rows: 0,
  source: null,
  storage: 'pending',
  worker: 'pending',
});

const DB_NAME = 'tessivo-workbench';
const STORE = 'leads';

function request(r) {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

function openDb() {
  const opening = indexedDB.open(DB_NAME, 1);
  opening.onupgradeneeded = () => {
    const store = opening.result.createObjectStore(STORE, { keyPath: 'id' });
    store.createIndex('status', 'status');
  };
  return request(opening);
}

async function cachedLeads(db) {
  return request(db.transaction(STORE, 'readonly').objectStore(STORE).getAll());
}

function keepLeads(db, leads) {
  return new Promise((resolve, reject) => {
    const tx = db.transaction(STORE, 'readwrite');
    const store = tx.objectStore(STORE);
    for (const lead of leads) store.put(lead);
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
}

async function fetchLeads() {
  const response = await fetch('/app/wb-leads.json', { credentials: 'same-origin', cache: 'no-store' });
  if (!response.ok) throw new Error('leads: HTTP ' + response.status);
  return (await response.json()).leads;
}

// The client hands the load id in right after the document's creation.
async function loadId() {
  while (typeof window.__XHS_LOAD_ID__ !== 'number') await new Promise((resolve) => setTimeout(resolve, 5));
  return window.__XHS_LOAD_ID__;
}

async function reportReady() {
  performance.mark('workbench-ready');
  app.ready_ms = performance.now() - started;
  const id = await loadId();
  try {
    await window.__XHS_INVOKE__('report_workbench_ready', { loadId: id, loadedUrl: location.href });
    app.report = 'ok';
  } catch (error) {
    app.report = String(error);
  }
}

const LeadsRoute = lazy(() => import('./wb-leads.js'));

const NAV = [
  ['leads', '线索池'],
  ['accounts', '账号矩阵'],
  ['tasks', '采集任务'],
  ['notes', '笔记监控'],
  ['settings', '设置'],
];

function Header({ user, online }) {
  return h(
    'header',
    { className: 'wb-top' },
    h('div', { className: 'wb-brand' }, h('span', { className: 'wb-logo' }, 'T'), 'Tessivo 智能获客工作台'),
    h(
      'div',
      { className: 'wb-user' },
      h('span', { className: online ? 'wb-dot wb-dot-on' : 'wb-dot' }),
      user,
    ),
  );
}

function Sidebar({ route, onRoute }) {
  return h(
    'nav',
    { className: 'wb-side' },
    NAV.map(([id, label]) =>
      h(
        'a',
        {
          key: id,
          href: '#' + id,
          className: id === route ? 'wb-nav wb-nav-on' : 'wb-nav',
          onClick: (event) => {
            event.preventDefault();
            onRoute(id);
          },
        },
        label,
      ),
    ),
  );
}

function Skeleton() {
  return h(
    'div',
    { className: 'wb-skeleton' },
    Array.from({ length: 8 }, (_, i) => h('div', { key: i, className: 'wb-skeleton-row' })),
  );
}

function App({ cached, fresh }) {
  const [route, setRoute] = useState('leads');
  const [leads, setLeads] = useState(null);
  const [source, setSource] = useState(null);

  useEffect(() => {
    // Whatever this machine kept from the last run shows first; the service's answer replaces it.
    cached.then((kept) => {
      if (kept && kept.length) {
        setLeads((now) => now || kept);
        setSource((now) => now || 'storage');
      }
    });
    fresh.then(
      (got) => {
        setLeads(got);
        setSource('service');
      },
      () => setSource((now) => now || 'none'),
    );
  }, []);

  // The first time leads are on screen the app is ready; later filtering is the user's.
  const shown = (rows) => {
    if (app.rows || !rows) return;
    app.rows = rows;
    app.source = source;
    afterPaint().then(reportReady);
  };

  return h(
    'div',
    { className: 'wb' },
    h(Header, { user: '运营 · 王晓', online: source === 'service' }),
    h(
      'div',
      { className: 'wb-body' },
      h(Sidebar, { route, onRoute: setRoute }),
      h(
        'main',
        { className: 'wb-main' },
        route === 'leads'
          ? leads
            ? h(LeadsRoute, { leads, onShown: shown, fallback: h(Skeleton) })
            : h(Skeleton)
          : h('p', { className: 'wb-empty' }, '此页面在演示中没有内容。'),
      ),
    ),
  );
}

const databaseOpened = openDb().then(
  (db) => {
    app.storage = 'open';
    return db;
  },
  (error) => {
    app.storage = 'unavailable: ' + error;
    return null;
  },
);
const cached = databaseOpened.then((db) => (db ? cachedLeads(db) : [])).catch(() => []);
const fresh = fetchLeads();
Promise.all([databaseOpened, fresh])
  .then(([db, leads]) => db && keepLeads(db, leads))
  .then(
    () => {
      if (app.storage === 'open') app.storage = 'kept';
    },
    (error) => {
      app.storage = 'not kept: ' + error;
    },
  );

render(h(App, { cached, fresh }), document.getElementById('root'));

// As service workers are usually registered: once the page has loaded, so that the worker's own
// downloads do not compete with the page's.
addEventListener('load', () => {
  if (!('serviceWorker' in navigator)) {
    app.worker = 'unsupported';
    return;
  }
  navigator.serviceWorker.register('/app/wb-sw.js', { scope: '/app/' }).then(
    () => {
      app.worker = 'registered';
    },
    (error) => {
      app.worker = 'refused: ' + error;
    },
  );
});
