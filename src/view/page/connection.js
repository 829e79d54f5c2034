// The connection to the console: one WebSocket, the numbering of what the page sends and the
// console's acknowledgements, and where each message from the console goes.
//
// The console's token comes in the address the console printed, whose name is new each run. The page
// keeps it in this tab's session storage (kept apart per origin, and kept over a reload), takes it out
// of the address bar, and presents it only when it opens its WebSocket, as a protocol of the handshake:
// no cookie carries it, so nothing the browser sends to another server of this machine holds it.
import { answered, fileExists, fileListing, fileRefused, openNotice, renderDesktop } from './desktop.js';
import { applyDocument, setValue } from './documents.js';
import { focusActive, replayHeld } from './input.js';
import { applyPaint } from './painting.js';
import { syncWindows, windows } from './windows.js';

const statusEl = document.getElementById('status');
const TOKEN_KEY = 'fdk-token';
const REFUSED = 4401; // the console's close code for a page without its token
let socket = null;
let retry = 500;
let wasTaken = false; // a console has sent this page its state

function takeToken() {
  const url = new URL(location.href);
  const given = url.searchParams.get('token');
  if (given !== null) {
    url.searchParams.delete('token');
    history.replaceState(history.state, '', url.pathname + url.search + url.hash);
    if (/^[0-9a-f]{32}$/.test(given)) sessionStorage.setItem(TOKEN_KEY, given);
  }
  return sessionStorage.getItem(TOKEN_KEY);
}
const token = takeToken();

// Every message is numbered and the program says which it has taken. Until it has taken the last
// action after which the person's keys belong somewhere only it decides (a key it acts on, a click
// that may open a window, an answer to a box), keys wait in `held`, in order, and the clicks made
// after them wait there too.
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

// No window, box or file dialog of the console is shown.
function clearDesk() {
  for (const w of windows.values()) w.panel.remove();
  windows.clear();
  renderDesktop({ boxes: [], files: [] });
}

// What the page shows when the console will not take it: without the token, or after the console that
// had taken it was restarted (the new run has a new address). Another attempt would be refused the same
// way.
function refused(restarted) {
  const url = `http://….localhost:${location.port}/?token=…`;
  setStatus('lost', restarted ? 'Консоль перезапущена' : 'Нет доступа');
  clearDesk();
  const paragraph = (lang, before, after) => {
    const p = document.createElement('p');
    p.lang = lang;
    const code = document.createElement('code');
    code.textContent = url;
    p.append(before, code, after);
    return p;
  };
  const box = document.createElement('section');
  box.id = 'refused';
  const title = document.createElement('h1');
  title.textContent = restarted ? 'Консоль Fleetdesk перезапущена' : 'Нет доступа к консоли Fleetdesk';
  box.append(title,
    paragraph('ru', restarted ? 'Откройте новый адрес, который консоль напечатала при запуске: '
                              : 'Откройте адрес, который консоль напечатала при запуске: ', '.'),
    paragraph('en', restarted ? 'The console was restarted: open the new URL it printed when it started ('
                              : 'Open the URL the console printed when it started (', ').'));
  document.getElementById('desk').replaceChildren(box);
}

export function connect() {
  if (!token) return refused(false);
  setStatus('connecting', 'Подключение…');
  socket = new WebSocket(`ws://${location.host}/ws`, ['fdk', `fdk-token.${token}`]);
  socket.onopen = () => {
    retry = 500;
    sent = taken = barrier = 0;
    held.length = 0;
    answered.clear();
    setStatus('connected', 'Подключено');
    // The server sends the whole state to a new connection.
    clearDesk();
  };
  socket.onmessage = (e) => {
    let m;
    try { m = JSON.parse(e.data); } catch { return; }
    wasTaken = true;
    handle(m);
  };
  socket.onclose = (e) => {
    if (e.code === REFUSED) return refused(wasTaken);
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
