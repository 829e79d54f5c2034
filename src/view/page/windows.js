// The program's top-level windows as panels on the desk: placed, stacked, moved and closed.
import { send } from './connection.js';
import { focusActive } from './input.js';

export const desk = document.getElementById('desk');
export const windows = new Map(); // handle text -> window state
// The main panel fills the desk whatever size the console gives its main window, so the console's
// coordinates of a window map onto the desk around the centres: a dialog the console centres on its
// main window lies at the desk's centre, whatever the browser window's size.
let mainCentre = { x: 0, y: 0 };

// A page element of the view's own (never one of a document's).
export function make(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  Object.assign(el, props);
  el.append(...children);
  return el;
}

export function syncWindows(list) {
  const seen = new Set();
  const main = list.find((w) => !w.owner && w.visible && w.cls !== '#32770') || list.find((w) => !w.owner);
  if (main) mainCentre = { x: main.x + main.cx / 2, y: main.y + main.cy / 2 };
  for (const info of list) {
    seen.add(info.w);
    let w = windows.get(info.w);
    if (!w) w = makeWindow(info, main && info.w === main.w);
    w.info = info;
    w.isMain = !!(main && info.w === main.w);
    w.panel.classList.toggle('main', w.isMain);
    w.panel.classList.toggle('hidden', !info.visible);
    w.panel.classList.toggle('disabled', !info.enabled);
    w.panel.classList.toggle('modal', !!info.modal);
    w.titleEl.textContent = info.title;
    w.closeEl.hidden = w.isMain;
    if (info.text !== undefined && !w.root) {
      w.client.classList.add('text');
      w.client.textContent = info.text;
    }
    if (!w.isMain && !w.dragging) place(w);
  }
  for (const [id, w] of windows)
    if (!seen.has(id)) {
      w.panel.remove();
      windows.delete(id);
    }
  // Later windows lie above earlier ones; a modal one above its owner.
  let z = 10;
  for (const info of list) windows.get(info.w).panel.style.zIndex = String(z++);
  focusActive();
}

// A panel's size on the desk: the window's outer size, its title bar and frame inside it as on a
// desktop, so a page laid out for the window's client area fills the panel without an empty band.
function panelSize(i, deskBox) {
  return { width: Math.min(Math.max(i.cx, 200), deskBox.width - 8),
           height: Math.min(Math.max(i.cy, 110), deskBox.height - 8) };
}

function place(w) {
  const i = w.info;
  const deskBox = desk.getBoundingClientRect();
  const { width, height } = panelSize(i, deskBox);
  // Whole pixels, so that the text inside is not smeared across two.
  let left = Math.round(deskBox.width / 2 + i.x + i.cx / 2 - mainCentre.x - width / 2);
  let top = Math.round(deskBox.height / 2 + i.y + i.cy / 2 - mainCentre.y - height / 2);
  left = Math.max(4, Math.min(left, deskBox.width - width - 4));
  top = Math.max(4, Math.min(top, deskBox.height - height - 4));
  Object.assign(w.panel.style, { left: left + 'px', top: top + 'px', width: width + 'px', height: height + 'px' });
}

function makeWindow(info, isMain) {
  const panel = make('section', { className: 'panel' });
  panel.dataset.window = info.w;
  const titleEl = make('span', { className: 'title' });
  const closeEl = make('button', { className: 'close', title: 'Закрыть', textContent: '✕' });
  const bar = make('div', { className: 'titlebar' }, titleEl, closeEl);
  const client = make('div', { className: 'client' });
  panel.append(bar, client);
  desk.append(panel);
  const w = { id: info.w, info, panel, titleEl, closeEl, client, isMain, shadow: null, root: null,
              nodes: new Map(), sheet: null, controls: new Map(), popups: [], typing: new Map(), sent: new Map(),
              typed: new Map(), echo: new Map(), passwords: new Map() };
  windows.set(info.w, w);
  closeEl.addEventListener('click', () => send({ a: 'close', w: w.id }, true));
  bar.addEventListener('mousedown', (e) => startMove(w, e));
  panel.addEventListener('mousedown', () => { if (!w.isMain) send({ a: 'activate', w: w.id }); }, true);
  return w;
}

function startMove(w, e) {
  if (w.isMain || e.target === w.closeEl) return;
  e.preventDefault();
  const start = { x: e.clientX, y: e.clientY, left: w.panel.offsetLeft, top: w.panel.offsetTop };
  w.dragging = true;
  const move = (ev) => {
    w.panel.style.left = start.left + ev.clientX - start.x + 'px';
    w.panel.style.top = start.top + ev.clientY - start.y + 'px';
  };
  const up = () => {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', up);
    w.dragging = false;
    const i = w.info, deskBox = desk.getBoundingClientRect();
    const { width, height } = panelSize(i, deskBox);
    send({ a: 'move', w: w.id, cx: i.cx, cy: i.cy,
           x: Math.round(mainCentre.x - deskBox.width / 2 + w.panel.offsetLeft + width / 2 - i.cx / 2),
           y: Math.round(mainCentre.y - deskBox.height / 2 + w.panel.offsetTop + height / 2 - i.cy / 2) });
  };
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', up);
}

// The window that takes the keys: the last shown, enabled one.
export function activeWindow() {
  let found = null;
  for (const w of windows.values())
    if (w.info.visible && w.info.enabled) found = w;
  return found;
}

addEventListener('resize', () => { for (const w of windows.values()) if (!w.isMain && w.info) place(w); });
