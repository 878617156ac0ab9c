// The workbench's shared chunk: a small virtual DOM with function components and hooks, in the
// manner of Preact, which the entry and the lazily loaded route chunk both import.

const EMPTY = {};
const TEXT = Symbol('text');
let currentHook = null;
let pendingRender = null;
const dirty = new Set();

export function h(type, props, ...children) {
  const flat = [];
  (function push(list) {
    for (const child of list) {
      if (Array.isArray(child)) push(child);
      else if (child === null || child === undefined || child === false || child === true) continue;
      else flat.push(typeof child === 'object' ? child : { type: TEXT, props: { value: String(child) } });
    }
  })(children);
  const p = props || EMPTY;
  return { type, key: p.key, props: { ...p, children: flat } };
}

function setProperty(dom, name, value, old) {
  if (name === 'children' || name === 'key') return;
  if (name.startsWith('on')) {
    const event = name.slice(2).toLowerCase();
    if (old) dom.removeEventListener(event, old);
    if (value) dom.addEventListener(event, value);
  } else if (name === 'style' && typeof value === 'object') {
    dom.removeAttribute('style');
    Object.assign(dom.style, value);
  } else if (name === 'className') {
    dom.className = value || '';
  } else if (name in dom && !(dom instanceof SVGElement)) {
    dom[name] = value === undefined || value === null ? '' : value;
  } else if (value === false || value === undefined || value === null) {
    dom.removeAttribute(name);
  } else {
    dom.setAttribute(name, value === true ? '' : value);
  }
}

function createDom(vnode) {
  if (vnode.type === TEXT) return document.createTextNode(vnode.props.value);
  const dom = document.createElement(vnode.type);
  for (const name in vnode.props) setProperty(dom, name, vnode.props[name], undefined);
  return dom;
}

// A mounted node: the vnode it shows, its DOM (for elements and text), its children and, for a
// component, its hooks.
function mount(vnode, parentDom, before) {
  const node = { vnode, dom: null, kids: [], hooks: null, parentDom };
  if (typeof vnode.type === 'function') {
    node.hooks = [];
    node.kids = [mount(renderComponent(node), parentDom, before)];
    return node;
  }
  node.dom = createDom(vnode);
  for (const child of vnode.props.children || []) node.kids.push(mount(child, node.dom, null));
  parentDom.insertBefore(node.dom, before);
  return node;
}

function renderComponent(node) {
  currentHook = { node, index: 0 };
  let out = node.vnode.type(node.vnode.props);
  currentHook = null;
  if (Array.isArray(out)) out = h('div', { className: 'fragment' }, out);
  if (out === null || out === undefined || out === false) out = { type: TEXT, props: { value: '' } };
  else if (typeof out !== 'object') out = { type: TEXT, props: { value: String(out) } };
  return out;
}

function firstDom(node) {
  return node.dom || (node.kids[0] && firstDom(node.kids[0]));
}

function unmount(node) {
  if (node.hooks)
    for (const hook of node.hooks) if (hook && hook.cleanup) hook.cleanup();
  for (const kid of node.kids) unmount(kid);
  if (node.dom && node.dom.parentNode) node.dom.parentNode.removeChild(node.dom);
}

function patch(node, vnode) {
  const old = node.vnode;
  if (old.type !== vnode.type || old.key !== vnode.key) {
    const next = mount(vnode, node.parentDom, firstDom(node));
    unmount(node);
    return next;
  }
  node.vnode = vnode;
  if (typeof vnode.type === 'function') {
    node.kids[0] = patch(node.kids[0], renderComponent(node));
    return node;
  }
  if (vnode.type === TEXT) {
    if (old.props.value !== vnode.props.value) node.dom.nodeValue = vnode.props.value;
    return node;
  }
  for (const name in old.props) if (!(name in vnode.props)) setProperty(node.dom, name, undefined, old.props[name]);
  for (const name in vnode.props)
    if (old.props[name] !== vnode.props[name]) setProperty(node.dom, name, vnode.props[name], old.props[name]);
  patchChildren(node, vnode.props.children || []);
  return node;
}

function patchChildren(node, children) {
  const byKey = new Map();
  node.kids.forEach((kid, i) => byKey.set(kid.vnode.key !== undefined ? 'k' + kid.vnode.key : 'i' + i, kid));
  const next = [];
  children.forEach((child, i) => {
    const id = child.key !== undefined ? 'k' + child.key : 'i' + i;
    const kid = byKey.get(id);
    if (kid) {
      byKey.delete(id);
      next.push(patch(kid, child));
    } else {
      next.push(mount(child, node.dom, null));
    }
  });
  for (const kid of byKey.values()) unmount(kid);
  // Put the DOM in the order of the children.
  let cursor = node.dom.firstChild;
  for (const kid of next) {
    const dom = firstDom(kid);
    if (!dom) continue;
    if (dom !== cursor) node.dom.insertBefore(dom, cursor);
    else cursor = cursor.nextSibling;
  }
  node.kids = next;
}

function flush() {
  pendingRender = null;
  const nodes = [...dirty];
  dirty.clear();
  for (const node of nodes) {
    if (!node.hooks) continue;
    node.kids[0] = patch(node.kids[0], renderComponent(node));
    runEffects(node);
  }
}

function schedule(node) {
  dirty.add(node);
  if (!pendingRender) pendingRender = Promise.resolve().then(flush);
}

function runEffects(node) {
  for (const kid of node.kids) runEffects(kid);
  if (!node.hooks) return;
  for (const hook of node.hooks) {
    if (hook && hook.effect) {
      const effect = hook.effect;
      hook.effect = null;
      if (hook.cleanup) hook.cleanup();
      const cleanup = effect();
      hook.cleanup = typeof cleanup === 'function' ? cleanup : null;
    }
  }
}

function hookSlot() {
  const { node } = currentHook;
  const i = currentHook.index++;
  return [node, i];
}

export function useState(initial) {
  const [node, i] = hookSlot();
  if (!node.hooks[i]) {
    const hook = { value: typeof initial === 'function' ? initial() : initial };
    hook.set = (next) => {
      const value = typeof next === 'function' ? next(hook.value) : next;
      if (Object.is(value, hook.value)) return;
      hook.value = value;
      schedule(node);
    };
    node.hooks[i] = hook;
  }
  return [node.hooks[i].value, node.hooks[i].set];
}

export function useMemo(compute, deps) {
  const [node, i] = hookSlot();
  const hook = node.hooks[i];
  if (hook && deps && hook.deps && deps.every((d, j) => Object.is(d, hook.deps[j]))) return hook.value;
  node.hooks[i] = { value: compute(), deps };
  return node.hooks[i].value;
}

export function useEffect(effect, deps) {
  const [node, i] = hookSlot();
  const hook = node.hooks[i];
  if (hook && deps && hook.deps && deps.every((d, j) => Object.is(d, hook.deps[j]))) return;
  node.hooks[i] = { effect, deps, cleanup: hook ? hook.cleanup : null };
}

// A component whose module comes later: it shows `fallback` until `load` resolves.
export function lazy(load) {
  let loaded = null;
  let waiting = null;
  return function Lazy(props) {
    const [, rerender] = useState(0);
    if (loaded) return h(loaded, props);
    if (!waiting) waiting = load().then((module) => { loaded = module.default; });
    waiting.then(() => rerender((n) => n + 1));
    return props.fallback || null;
  };
}

export function render(vnode, container) {
  container.textContent = '';
  const root = mount(vnode, container, null);
  runEffects(root);
  return root;
}

// Resolves after the browser has painted what was rendered so far: an animation frame runs
// before the paint, the task after it once the frame is out.
export function afterPaint() {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}
