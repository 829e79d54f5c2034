// Each window's document, built in its panel from the tree the console sends and kept up to date by the
// changes: elements, attributes, states, styles, texts and the values of fields.
import { listen, mirrorFocus } from './input.js';
import { setControls } from './painting.js';
import { passwordKept } from './passwords.js';
import { placeLoosePopups, placePopups, watchSubmenus } from './popups.js';
import { drawScrollbar, isScrollbar } from './scrollbars.js';
import { windows } from './windows.js';

const SAFE_TAGS = new Set(['input', 'textarea', 'img']);

// The engine's sheet (engine.css), read once before the first connection and put into each window as
// text, so that a window's document is laid out with it from the first frame. A sheet linked from each
// window would load only after its document was built: meanwhile a new dialog's elements lay out as
// bare inline boxes, and are drawn, measured and have their popups placed far from where they end up.
let engineCss = null;

// True once the sheet is read; false where it could not be (the connection is tried again later).
export async function readEngineSheet() {
  if (engineCss !== null) return true;
  try {
    const answer = await fetch('engine.css');
    if (!answer.ok) return false;
    engineCss = await answer.text();
    return true;
  } catch {
    return false;
  }
}

function ensureShadow(w) {
  if (w.shadow) return;
  w.client.classList.remove('text');
  w.client.textContent = '';
  w.shadow = w.client.attachShadow({ mode: 'open' });
  const base = document.createElement('style');
  base.textContent = engineCss ?? '';
  w.sheet = document.createElement('style');
  w.shadow.append(base, w.sheet);
  listen(w);
  watchSubmenus(w);
}

export function applyDocument(m) {
  const w = windows.get(m.w);
  if (!w) return;
  ensureShadow(w);
  if (m.whole) {
    if (w.root) w.root.remove();
    w.nodes.clear();
    w.root = build(w, m.whole);
    w.shadow.append(w.root);
  }
  if (m.css !== undefined) w.sheet.textContent = m.css;
  if (m.ch) for (const c of m.ch) change(w, c);
  if (m.cw) setControls(w, m.cw);
  if (m.pop) w.popups = m.pop;
  placePopups(w);
  placeLoosePopups(w);
  if (m.scroll) for (const id of m.scroll) {
    const el = w.nodes.get(id);
    if (el && el.scrollIntoView) el.scrollIntoView({ block: 'nearest' });
  }
  mirrorFocus(w);
}

function build(w, n) {
  if (n.x !== undefined) {
    const t = document.createTextNode(n.x);
    t.fdkId = n.i;
    w.nodes.set(n.i, t);
    return t;
  }
  const tag = SAFE_TAGS.has(n.t) || /^fdk-[a-z0-9_-]+$/.test(n.t) ? n.t : 'fdk-unknown';
  const el = document.createElement(tag);
  el.fdkId = n.i;
  el.fdkTag = n.e || tag.slice(4);
  w.nodes.set(n.i, el);
  if (n.a) for (const [name, value] of n.a) setAttribute(el, name, value);
  if (n.s) el.style.cssText = n.s;
  setStates(el, n.st || []);
  if (n.cw) el.dataset.native = n.cw;
  if (n.v !== undefined || el.fdkTag === 'plaintext' || tag === 'textarea') setValue(w, el, n.v || '');
  if (n.c) for (const k of n.c) el.append(build(w, k));
  return el;
}

function setAttribute(el, name, value) {
  if (/^on/i.test(name)) return;
  if (el.tagName === 'IMG' && name.toLowerCase() === 'src' && !value.startsWith('/res?')) return;
  try { el.setAttribute(name, value); } catch { /* a name the browser does not take */ }
}

function setStates(el, states) {
  for (const a of [...el.attributes]) if (a.name.startsWith('st-')) el.removeAttribute(a.name);
  for (const s of states) el.setAttribute('st-' + s, '');
  const checked = states.includes('checked');
  if (el.tagName === 'INPUT' && (el.type === 'checkbox' || el.type === 'radio')) el.checked = checked;
  if (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA') {
    el.readOnly = states.includes('readonly');
    el.disabled = states.includes('disabled');
  }
}

// The field a value goes into: the input itself, or the text area the page puts into a plaintext.
export function fieldOf(el) {
  if (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA') return el;
  if (el.fdkTag === 'plaintext') {
    let area = el.fdkField;
    if (!area) {
      area = document.createElement('textarea');
      area.spellcheck = false;
      area.fdkOwner = el;
      el.fdkField = area;
      el.append(area);
    }
    return area;
  }
  return null;
}

export function setValue(w, el, value) {
  const field = fieldOf(el);
  if (!field) {
    el.dataset.value = value;
    if (isScrollbar(el)) drawScrollbar(el);
    return;
  }
  const id = el.fdkId, sent = w.sent.get(id);
  if (field.type === 'password') {
    // A password's text never comes: the program says which characters it kept, taken in its order as
    // it comes, and shown once the program has taken all that was sent.
    value = passwordKept(w, id, value);
    if (value === null) return;
  } else if (w.typed.has(id)) {
    // A value sent before the program took the text typed there is older than it: the last one that
    // comes is put in once the program has taken the text.
    w.echo.set(id, value);
    return;
  }
  // While the person types (the page too, for them, into a field the browser's focus is not on yet), a
  // value that only echoes an older state is not put back.
  if (w.typing.has(id) || (field === field.getRootNode().activeElement && field.value !== sent)) return;
  if (field.value !== value) {
    const old = field.value, before = field.fdkBefore, person = field === field.getRootNode().activeElement;
    const [start, end, direction] = [field.selectionStart, field.selectionEnd, field.selectionDirection];
    field.value = value;
    // In the field the person is in, put back as it was before their edit (a key the field refused), the
    // field gets back the selection it had then; else the caret stays by the text it was next to.
    if (person && before?.value === value) field.setSelectionRange(before.start, before.end, before.direction);
    else if (person) field.setSelectionRange(placeIn(old, value, start), placeIn(old, value, end), direction);
  }
  w.sent.set(id, value);
}

// Where a place `at` in `old` is once the text is `value`: the text both hold before and after what
// changed keeps the places in it; a place in what changed goes to the end of what is there now.
function placeIn(old, value, at) {
  let head = 0, tail = 0;
  while (head < old.length && head < value.length && old[head] === value[head]) ++head;
  while (tail < old.length - head && tail < value.length - head &&
         old[old.length - 1 - tail] === value[value.length - 1 - tail]) ++tail;
  if (at <= head) return at;
  if (at >= old.length - tail) return at - old.length + value.length;
  return value.length - tail;
}

function change(w, c) {
  switch (c.k) {
    case 'ins': case 'mov': {
      const parent = w.nodes.get(c.p);
      if (!parent) return;
      let node;
      if (c.k === 'mov') {
        node = w.nodes.get(c.i);
        if (!node) return;
        node.remove();
      } else {
        const old = w.nodes.get(c.node.i);
        if (old) forget(w, old);
        node = build(w, c.node);
      }
      parent.insertBefore(node, parent.childNodes[c.n] || null);
      return;
    }
    case 'rem': {
      const node = w.nodes.get(c.i);
      if (node) forget(w, node);
      return;
    }
    case 'attr': {
      const el = w.nodes.get(c.i);
      if (!el) return;
      if (c.v === undefined) el.removeAttribute(c.name);
      else setAttribute(el, c.name, c.v);
      return;
    }
    case 'st': {
      const el = w.nodes.get(c.i);
      if (el) setStates(el, c.st);
      return;
    }
    case 'style': {
      const el = w.nodes.get(c.i);
      if (el) el.style.cssText = c.s;
      return;
    }
    case 'text': {
      const t = w.nodes.get(c.i);
      if (t) t.data = c.x;
      return;
    }
    case 'val': {
      const el = w.nodes.get(c.i);
      if (el) setValue(w, el, c.v);
      return;
    }
  }
}

function forget(w, node) {
  const drop = (n) => {
    if (n.fdkId !== undefined && w.nodes.get(n.fdkId) === n) w.nodes.delete(n.fdkId);
    for (const k of n.childNodes) drop(k);
  };
  drop(node);
  node.remove();
}
