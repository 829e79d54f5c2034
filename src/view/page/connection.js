// The connection to the console: one WebSocket, the numbering of what the page sends and the
// console's acknowledgements, and where each message from the console goes.
import { answered, fileExists, fileListing, fileRefused, openNotice, renderDesktop } from './desktop.js';
import { applyDocument, setValue } from './documents.js';
import { focusActive, replayHeld } from './input.js';
import { applyPaint } from './painting.js';
import { syncWindows, windows } from './windows.js';

const statusEl = document.getElementById('status');
let socket = null;
let retry = 500;

// Every message is numbered and the program says which it has taken. Until it has taken the last
// action after which the person's keys belong somewhere only it decides (a key it acts on, a click
// that may open a window, an answer to a box), keys wait in `held`, in order.
export let sent = 0, taken = 0, barrier = 0;
export const held = [];

// `waits`: the keys that follow wait until the program has taken this one.
export function send(message, waits = false) {
  if (!socket || socket.readyState !== WebSocket.OPEN) return;
  message.n = ++sent;
  if (waits) barrier = sent;
  socket.send(JSON.stringify(message));
}

function acknowledged(n) {
  taken = Math.max(taken, n);
  for (const w of windows.values())
    for (const [id, at] of w.typed) {
      if (at > taken) continue;
      w.typed.delete(id);
      const el = w.nodes.get(id);
      if (el && w.echo.has(id)) setValue(w, el, w.echo.get(id));
      w.echo.delete(id);
    }
  if (taken < barrier) return;
  focusActive();
  replayHeld();
}

function setStatus(kind, text) {
  statusEl.className = kind;
  statusEl.textContent = text;
}

export function connect() {
  setStatus('connecting', 'Подключение…');
  socket = new WebSocket(`ws://${location.host}/ws`);
  socket.onopen = () => {
    retry = 500;
    sent = taken = barrier = 0;
    held.length = 0;
    answered.clear();
    setStatus('connected', 'Подключено');
    // The server sends the whole state to a new connection.
    for (const w of windows.values()) w.panel.remove();
    windows.clear();
    renderDesktop({ boxes: [], files: [] });
  };
  socket.onmessage = (e) => {
    let m;
    try { m = JSON.parse(e.data); } catch { return; }
    handle(m);
  };
  socket.onclose = () => {
    setStatus('lost', 'Связь потеряна, подключение…');
    setTimeout(connect, retry);
    retry = Math.min(retry * 2, 5000);
  };
}
setInterval(() => send({ a: 'ping' }), 20000);

function handle(m) {
  switch (m.t) {
    case 'windows': return syncWindows(m.list);
    case 'doc': return applyDocument(m);
    case 'paint': return applyPaint(m);
    case 'desktop': return renderDesktop(m);
    case 'ls': return fileListing(m);
    case 'fileRefused': return fileRefused(m);
    case 'fileExists': return fileExists(m);
    case 'open': return openNotice(m.url);
    case 'ack': return acknowledged(m.n);
  }
}
