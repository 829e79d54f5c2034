// The connection to the console: one WebSocket, the numbering of what the page sends and the
// console's acknowledgements, and where each message from the console goes.
//
// The console's token comes in the address the console printed, whose name is new each run. The page
// keeps it in this tab's session storage (kept apart per origin, and kept over a reload), takes it out
// of the address bar, and never sends it. Each WebSocket offers a fresh nonce and the page's proof of
// it under the token (HMAC-SHA256 of "fdk page <nonce>"), and is taken only once the server's first
// message proves the same ("fdk console <nonce>"): until then the page shows, changes and sends
// nothing, so whoever holds the port after the console ended learns nothing and is shown nothing.
// Once the page knows that its console ended or was replaced, the token leaves session storage too:
// whoever holds the port then serves the page that a reload or a restored tab loads under this name.
import { answered, fileExists, fileListing, fileRefused, openNotice, renderDesktop } from './desktop.js';
import { applyDocument, readEngineSheet, setValue } from './documents.js';
import { focusActive, replayHeld } from './input.js';
import { applyPaint } from './painting.js';
import { syncWindows, windows } from './windows.js';

const statusEl = document.getElementById('status');
const TOKEN_KEY = 'fdk-token';
const REFUSED = 4401; // the console's close code for a page without its token
const ENDED = 4410; // the console's close code when it ends on purpose
const LEFT_TO_ANOTHER = 'held'; // its reason when it did not take over what another console holds
const GAVE_WAY = 'given'; // its reason when another console took the installation over from it
const PING_MS = 5000;
// The console answers each message once it has acted on it and sent what changed: in milliseconds on
// an idle machine, in up to 6 s for a sanitizer build on 8 cores loaded fourfold. No answer for five
// times that means a console that is stopped or hung, not a slow one.
const ANSWER_MS = 30000;
let socket = null; // the connection the console has proved itself on
let retry = 500;
let wasTaken = false; // a console has taken this page
let stopped = false; // the console said it ended: the page says so and looks for the next run now and then
let awaited = 0; // the first message whose answer is waited for
let answerTimer = 0;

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

// Once the console ended or refused the token, the token opens nothing and the next page of this name
// may be anyone's: only this page's memory keeps it (a stopped console's tab offers it to learn that
// the next run is there).
const dropToken = () => sessionStorage.removeItem(TOKEN_KEY);

// Every message is numbered and the program says which it has taken. Until it has taken the last
// action after which the person's keys belong somewhere only it decides (a key it acts on, a click
// that may open a window, an answer to a box), keys wait in `held`, in order, and the clicks made
// after them wait there too. `acted` is the last message that the person's input made; what the page
// sends of its own (its ping, the boxes it measured) moves nothing of the program's.
export let sent = 0, taken = 0, barrier = 0, acted = 0;
export const held = [];

// What the person did. `waits`: the keys that follow wait until the program has taken this one.
export function send(message, waits = false) {
  if (!sendOwn(message)) return;
  acted = sent;
  if (waits) barrier = sent;
}

// What the page sends of its own. False where there is no connection to send it on.
export function sendOwn(message) {
  if (!socket || socket.readyState !== WebSocket.OPEN) return false;
  message.n = ++sent;
  socket.send(JSON.stringify(message));
  if (!answerTimer) awaitAnswer();
  return true;
}

// A console stopped (Ctrl+Z in its terminal) or hung keeps its connection open and answers nothing.
function awaitAnswer() {
  awaited = sent;
  answerTimer = setTimeout(() => {
    answerTimer = 0;
    setStatus('silent', 'Консоль не отвечает');
  }, ANSWER_MS);
}

// For an answer that came, or a connection that begins or ends.
function forgetAnswers() {
  clearTimeout(answerTimer);
  answerTimer = 0;
}

function acknowledged(n) {
  taken = Math.max(taken, n);
  if (answerTimer && taken >= awaited) {
    forgetAnswers();
    if (sent > taken) awaitAnswer();
  }
  // An answer after the page said there was none.
  if (statusEl.className === 'silent') setStatus('connected', 'Подключено');
  for (const w of windows.values())
    for (const [id, at] of w.typed) {
      // What came before the program took the text typed last is older than what it makes of it.
      if (at > taken) { w.echo.delete(id); continue; }
      w.typed.delete(id);
      const el = w.nodes.get(id);
      if (el && w.echo.has(id)) setValue(w, el, w.echo.get(id));
      w.echo.delete(id);
    }
  if (taken < barrier) return;
  // The held keys first: a click among them is the person's and keeps the focus theirs.
  replayHeld();
  focusActive();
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

// In place of the console's windows: a title and what to do, in Russian and in English, each around the
// address to open ([before, after]) or, where there is none to open, a text alone.
function notice(id, status, title, ru, en) {
  const url = `http://….localhost:${location.port}/?token=…`;
  setStatus('lost', status);
  clearDesk();
  const paragraph = (lang, text) => {
    const p = document.createElement('p');
    p.lang = lang;
    if (typeof text === 'string') {
      p.append(text);
      return p;
    }
    const code = document.createElement('code');
    code.textContent = url;
    p.append(text[0], code, text[1]);
    return p;
  };
  const box = document.createElement('section');
  box.id = id;
  const h1 = document.createElement('h1');
  h1.textContent = title;
  box.append(h1, paragraph('ru', ru), paragraph('en', en));
  document.getElementById('desk').replaceChildren(box);
}

// What the page shows when the console will not take it: without the token, or after the console that
// had taken it was restarted (the new run has a new address). Another attempt would be refused the same
// way.
function refused(restarted) {
  dropToken();
  if (restarted) {
    notice('refused', 'Консоль перезапущена', 'Консоль Fleetdesk перезапущена',
           ['Откройте новый адрес, который консоль напечатала при запуске: ', '.'],
           ['The console was restarted: open the new URL it printed when it started (', ').']);
  } else {
    notice('refused', 'Нет доступа', 'Нет доступа к консоли Fleetdesk',
           ['Откройте адрес, который консоль напечатала при запуске: ', '.'],
           ['Open the URL the console printed when it started (', ').']);
  }
}

// What the page shows once its console has said that it ends, and why. One that did not take over the
// installation another console holds, or gave it way to another, is not to be started again: that would
// only ask the console that holds it.
function ended(reason) {
  stopped = true;
  dropToken();
  if (reason === LEFT_TO_ANOTHER) {
    notice('stopped', 'Консоль остановлена', 'Консоль Fleetdesk остановлена',
           'Установкой владеет другая консоль, и эта консоль её не приняла. Работайте в той консоли: ' +
           'новый запуск этой снова попросит её уступить установку.',
           'Another console holds the installation, and this console did not take it over. Work in that ' +
           'console: starting this one again would ask it again to give way.');
    return;
  }
  if (reason === GAVE_WAY) {
    notice('stopped', 'Консоль остановлена', 'Консоль Fleetdesk остановлена',
           'Установку приняла другая консоль, запущенная на этом сервере, и теперь она владеет ею. Работайте ' +
           'в той консоли: новый запуск этой лишь попросит её вернуть установку.',
           'Another console started on this server took the installation over and holds it now. Work in that ' +
           'console: starting this one again would only ask it to give the installation back.');
    return;
  }
  notice('stopped', 'Консоль остановлена', 'Консоль Fleetdesk остановлена',
         ['Запустите её снова и откройте новый адрес, который она напечатает: ', '.'],
         ['The console was stopped: start it again and open the new URL it prints (', ').']);
}

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

async function proof(text) {
  const utf8 = new TextEncoder();
  const key = await crypto.subtle.importKey('raw', utf8.encode(token), { name: 'HMAC', hash: 'SHA-256' }, false,
                                            ['sign']);
  return hex(new Uint8Array(await crypto.subtle.sign('HMAC', key, utf8.encode(text))));
}

// Every character is looked at, wherever the first difference lies.
function sameText(a, b) {
  if (typeof a !== 'string' || a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; ++i) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

export async function connect() {
  if (!token) return refused(false);
  if (!stopped) setStatus('connecting', 'Подключение…');
  // No window is drawn before the engine's sheet is there to draw it with.
  if (!(await readEngineSheet())) return tryAgain();
  const nonce = hex(crypto.getRandomValues(new Uint8Array(16)));
  const [offered, expected] = await Promise.all([proof(`fdk page ${nonce}`), proof(`fdk console ${nonce}`)]);
  const ws = new WebSocket(`ws://${location.host}/ws`, ['fdk', `fdk-nonce.${nonce}`, `fdk-proof.${offered}`]);
  let doubted = false; // its first message was no proof: whatever follows is dropped
  ws.onmessage = (e) => {
    if (doubted) return;
    let m;
    try { m = JSON.parse(e.data); } catch { m = null; }
    if (socket === ws) {
      if (m) handle(m);
      return;
    }
    if (m?.t !== 'hello' || !sameText(m.proof, expected)) {
      doubted = true;
      return ws.close();
    }
    socket = ws;
    wasTaken = true;
    stopped = false;
    retry = 500;
    sent = taken = barrier = acted = 0;
    forgetAnswers();
    held.length = 0;
    answered.clear();
    setStatus('connected', 'Подключено');
    // The server sends the whole state to a new connection.
    clearDesk();
  };
  ws.onclose = (e) => {
    const proven = socket === ws;
    if (proven) {
      socket = null;
      forgetAnswers();
    }
    if (e.code === REFUSED) return refused(wasTaken);
    if (proven && e.code === ENDED) ended(e.reason);
    tryAgain();
  };
}

function tryAgain() {
  // A stopped console's tab looks for the next run now and then, which refuses it as restarted.
  if (stopped) return setTimeout(connect, 5000);
  setStatus('lost', 'Связь потеряна, подключение…');
  setTimeout(connect, retry);
  retry = Math.min(retry * 2, 5000);
}
setInterval(() => sendOwn({ a: 'ping' }), PING_MS);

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
