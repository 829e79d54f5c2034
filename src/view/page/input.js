// The person's input: clicks, drags, the wheel, typing and keys go to the console, keys and text held
// while it decides where they belong, then typed there by the browser's own editing; the console's
// focus becomes the browser's.
import { acted, barrier, held, send, sent, taken } from './connection.js';
import { fieldOf } from './documents.js';
import { passwordSent } from './passwords.js';
import { reportBox } from './painting.js';
import { rememberRightClick } from './popups.js';
import { isScrollbar, pressScrollbar } from './scrollbars.js';
import { activeWindow, desk, make, windows } from './windows.js';

// Windows' virtual keys for the keys the program acts on.
const KEYS = {
  Tab: 9, Enter: 13, Escape: 27, ' ': 32, PageUp: 33, PageDown: 34, End: 35, Home: 36,
  ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40, Insert: 45, Delete: 46, Backspace: 8,
};

function elementOf(w, e) {
  for (const n of e.composedPath()) {
    if (n === w.client) return null;
    if (n.fdkOwner) return n.fdkOwner;
    if (n.fdkId !== undefined && n.nodeType === 1) return n;
  }
  return null;
}

function flushTyping(w) {
  for (const id of w.typing.keys()) sendTyping(w, id);
}

// `waits`: what is typed next waits until the program has taken this text.
function sendTyping(w, id, waits = false) {
  clearTimeout(w.typing.get(id));
  w.typing.delete(id);
  const el = w.nodes.get(id);
  const field = el && fieldOf(el);
  if (!field) return;
  w.sent.set(id, field.value);
  send({ a: 'type', w: w.id, e: id, v: field.value }, waits);
  w.typed.set(id, sent);
  if (field.type === 'password') passwordSent(w, id, field.value, sent);
}

// A click sent while typed keys wait for the program would reach it before their text: it waits
// behind them and goes, in order, once they are typed.
function sendClick(w, message, waits) {
  if (held.length) { held.push({ w, message, waits }); return; }
  flushTyping(w);
  send(message, waits);
}

export function listen(w) {
  const root = w.shadow;
  root.addEventListener('click', (e) => {
    const el = elementOf(w, e);
    if (!el) return;
    if (el.tagName === 'INPUT' && (el.type === 'checkbox' || el.type === 'radio')) e.preventDefault();
    if (e.detail > 1) return; // the second click of a double click comes as the double click
    sendClick(w, { a: 'click', w: w.id, e: el.fdkId }, !fieldOf(el));
  });
  root.addEventListener('dblclick', (e) => {
    const el = elementOf(w, e);
    if (!el) return;
    sendClick(w, { a: 'dblclick', w: w.id, e: el.fdkId }, true);
  });
  root.addEventListener('contextmenu', (e) => {
    const el = elementOf(w, e);
    e.preventDefault();
    if (!el) return;
    rememberRightClick(w, e);
    sendClick(w, { a: 'rclick', w: w.id, e: el.fdkId }, true);
  });
  // On the window's element, not its shadow root: chromium hands no wheel to a listener of a shadow root
  // alone.
  w.client.addEventListener('wheel', (e) => {
    const el = elementOf(w, e);
    if (!el || !el.closest('[data-native], fdk-widget[type=vscrollbar], fdk-widget[type=hscrollbar]')) return;
    e.preventDefault();
    send({ a: 'wheel', w: w.id, e: el.fdkId, d: e.deltaY < 0 ? 1 : -1 });
  }, { passive: false });
  root.addEventListener('input', (e) => {
    const el = elementOf(w, e);
    if (!el) return;
    clearTimeout(w.typing.get(el.fdkId));
    w.typing.set(el.fdkId, setTimeout(() => sendTyping(w, el.fdkId), 150));
    if (e.inputType?.startsWith('delete')) sendTyping(w, el.fdkId);
  });
  root.addEventListener('focusout', () => flushTyping(w));
  root.addEventListener('mousedown', (e) => {
    const el = elementOf(w, e);
    if (el && el.fdkTag === 'splitter') startSplitter(w, el, e);
    else if (el && e.button === 0 && isScrollbar(el)) pressScrollbar(w, el, e);
    else if (el && e.button === 0 && el.tagName !== 'INPUT' && el.tagName !== 'TEXTAREA') startDrag(w, el, e);
  });
  // The click that ends a drag is the drop's, not a click.
  root.addEventListener('click', (e) => {
    if (w.dropped) { w.dropped = false; e.stopImmediatePropagation(); }
  }, true);
}

// The click that ends a press the page has sent as something else (a drop, a scroll) goes nowhere.
export function swallowClick(w) {
  w.dropped = true;
  setTimeout(() => { w.dropped = false; }, 0);
}

const isField = (n) => n.tagName === 'INPUT' || n.tagName === 'TEXTAREA';
const isText = (k) => [...k.key].length === 1 && !k.ctrlKey && !k.altKey && !k.metaKey;
// Keys and text wait until the program has taken what decides where they go.
const waiting = () => held.length > 0 || taken < barrier;
// The desktop's own dialogs take their keys at once.
const inDeskDialog = (e) => !!(e.target.closest && e.target.closest('.dialog'));
// Keys whose text comes as a paste event: the paste waits in their place.
const isPaste = (k) => (k.ctrlKey && /^v$/i.test(k.key)) || (k.shiftKey && !k.ctrlKey && k.key === 'Insert');

// A double click is a command (open, edit): it selects no text of the page, except in a field.
document.addEventListener('mousedown', (e) => {
  if (e.detail > 1 && !e.composedPath().some(isField)) e.preventDefault();
}, true);

document.addEventListener('keydown', (e) => {
  if (inDeskDialog(e)) return;
  const k = { key: e.key, ctrlKey: e.ctrlKey, shiftKey: e.shiftKey, altKey: e.altKey, metaKey: e.metaKey };
  const field = e.composedPath().find(isField);
  if (waiting()) {
    if (isPaste(k) || (!isText(k) && !commandCode(k))) return;
    e.preventDefault();
    // A key the program takes moves the focus on, as it does without a wait: the keys after it are
    // not the field's. The field the others were typed in is kept: the program may still change its
    // text first.
    if (field && passesToProgram(k, field)) leaveField(field);
    held.push({ ...k, field });
    return;
  }
  if (document.querySelector('.shade')) return;
  const w = activeWindow();
  if (!w) return;
  if (field) {
    if (programKey(w, k, field)) e.preventDefault();
    return;
  }
  // Where the browser has no field (a Tab took it, and where the program moved its focus is not shown
  // yet), the key goes to the field the program's focus is on: the browser performs it there.
  const target = programField(w);
  if (programKey(w, k, target)) e.preventDefault();
  else if (target) target.focus({ preventScroll: true });
});

// Whether the browser's length limit would cut some of `text` off in `field` of the active window. It
// counts what the field holds, while the program's filter may still drop some of it: such text goes
// the way of held text, which waits for the program where that matters.
function cutsOff(field, text) {
  return field.maxLength >= 0 && activeWindow()?.shadow === field.getRootNode() &&
         field.value.length - (field.selectionEnd - field.selectionStart) + text.length > field.maxLength;
}

// Text that comes without keys (an input method's, an on-screen keyboard's) waits as keys do. Typed
// keys come this way too.
document.addEventListener('textInput', (e) => {
  if (composing || dropping || inDeskDialog(e)) return;
  const field = e.composedPath().find(isField);
  if (field && !waiting() && !cutsOff(field, e.data)) return;
  e.preventDefault();
  takeText(e.data, field, true);
}, true);

// Where the browser's focus waits when the page takes it from a field for the program (a Tab): an
// element of the page's own that edits nothing. The browser's selection stays in the field left, so
// text committed without keys would land there, or the browser's caret would follow it there and take
// the focus back; committed to this element it comes as a beforeinput that stops all of that.
const focusHolder = make('div', { id: 'focus-holder', tabIndex: -1 });
document.body.append(focusHolder);
focusHolder.addEventListener('beforeinput', (e) => {
  e.preventDefault();
  if (e.inputType === 'insertText' && e.data) takeText(e.data, null);
});

function leaveField(field) {
  if (field.getRootNode().activeElement === field) focusHolder.focus({ preventScroll: true });
}

// Text typed into `field` or where the browser has none: held while the program decides (and typed at
// once where nothing needs to wait), else into the field the program's focus is on, not the one the
// browser had last. `inCommand`: the browser is inside the command that commits the text, and holds
// back the input events of what is typed meanwhile until it ends; what is typed waits for it, as the
// length limit needs each character's event before the next.
function takeText(text, field, inCommand = false) {
  if (waiting() || field) {
    const now = !waiting();
    held.push({ text, field });
    if (now) inCommand ? setTimeout(replayHeld) : replayHeld();
    return;
  }
  const w = !document.querySelector('.shade') && activeWindow();
  const target = w && programField(w);
  if (target) perform(target, { text });
}

// Before an edit of the person's in a field. The field notes what it held before the first edit the
// program has not been sent: a key its filter refuses leaves it as it was, selection included. An edit
// that replaces a selection goes to the program apart from the text typed before it, and a deletion at
// once: the program then sees the selection replaced, or the text deleted, as the person did, not as
// one change it cannot tell from typing over the text.
function beforeEdit(field) {
  const w = [...windows.values()].find((x) => x.shadow && x.shadow === field.getRootNode());
  const id = (field.fdkOwner ?? field).fdkId;
  if (w?.typing.has(id) && field.selectionStart !== field.selectionEnd) sendTyping(w, id);
  if (w?.typing.has(id)) return;
  field.fdkBefore = { value: field.value, start: field.selectionStart, end: field.selectionEnd,
                      direction: field.selectionDirection };
}
document.addEventListener('beforeinput', (e) => {
  const field = e.composedPath().find(isField);
  if (!field) return;
  if (e.inputType === 'insertFromDrop' && e.data && !inDeskDialog(e) && (waiting() || cutsOff(field, e.data))) {
    e.preventDefault();
    takeText(e.data, field, true);
    return;
  }
  beforeEdit(field);
}, true);

// A drop's text comes as a textInput too, before the browser has put the caret where it is dropped: it
// is taken at its beforeinput, where the caret is there.
let dropping = false;
document.addEventListener('drop', () => {
  dropping = true;
  setTimeout(() => { dropping = false; });
}, true);

// A composition under way is the input method's, in the field it began in.
let composing = false;
document.addEventListener('compositionstart', () => { composing = true; }, true);
document.addEventListener('compositionend', () => { composing = false; }, true);

document.addEventListener('paste', (e) => {
  if (inDeskDialog(e)) return;
  const text = e.clipboardData.getData('text/plain');
  const field = e.composedPath().find(isField);
  if (!waiting() && !(field && cutsOff(field, text))) return;
  e.preventDefault();
  takeText(text, field);
}, true);

function commandCode(k) {
  let code = KEYS[k.key];
  if (!code && k.ctrlKey && /^[a-z]$/i.test(k.key)) code = k.key.toUpperCase().charCodeAt(0);
  if (!code && /^F([1-9]|1[0-2])$/.test(k.key)) code = 111 + Number(k.key.slice(1));
  return code;
}

// In a field, typing stays the field's own; the keys that move on or command go to the program.
function passesToProgram(k, field) {
  const code = commandCode(k);
  return code === 9 || code === 27 || (code === 13 && field.tagName !== 'TEXTAREA') ||
         (k.ctrlKey && /^[SZ]$/i.test(k.key));
}

// Sends a key the program acts on; false where it stays the field's own.
function programKey(w, k, field) {
  const code = commandCode(k);
  if (!code || (field && !passesToProgram(k, field))) return false;
  const mods = (k.ctrlKey ? 1 : 0) | (k.shiftKey ? 2 : 0) | (k.altKey ? 4 : 0);
  flushTyping(w);
  send({ a: 'key', w: w.id, k: code, m: mods }, true);
  // Where the focus goes now is the program's to say: what is typed next waits for it.
  if (field) leaveField(field);
  return true;
}

// The field the browser's focus is in, through the windows' shadow roots.
function focusedField() {
  let at = document.activeElement;
  while (at && at.shadowRoot && at.shadowRoot.activeElement) at = at.shadowRoot.activeElement;
  return at && isField(at) ? at : null;
}

// The held keys and text, once the program has caught up: each as if typed now, until one must wait
// again. The browser's focus ends in the field the person is in, if any: a click among them is the
// person's.
export function replayHeld() {
  const person = focusedField();
  while (held.length && taken >= barrier) {
    const k = held[0];
    const dialog = !k.message && desk.querySelector('.dialog');
    const w = activeWindow();
    // Into the field it was typed in while that is still there to take it; typed where the browser had
    // no field, into the field the program's focus is on now that it has taken what decides it.
    const typedIn = k.field && k.field.isConnected && k.field.getRootNode() === w?.shadow ? k.field : null;
    const field = !k.message && !dialog && w?.shadow && (typedIn ?? programField(w));
    if (field && waitsForRoom(w, field, k)) continue;
    // What goes now: `k`, or the first character of the text that waitsForRoom split.
    const now = held.shift();
    if (now.message) {
      // A click into a window that has gone since has nothing left to click.
      if (now.w.panel.isConnected) { flushTyping(now.w); send(now.message, now.waits); }
      continue;
    }
    if (dialog) { dialogKey(dialog, now); continue; }
    if (!w || !w.shadow) continue;
    if (now.text === undefined && programKey(w, now, field)) continue;
    if (field) perform(field, now);
  }
  if (person && person.isConnected && focusedField() !== person) person.focus({ preventScroll: true });
}

// Text the browser's length limit would cut off waits while the field holds text the program has not
// taken yet, whose filter may shorten it: the limit then counts only what the field keeps, as when the
// person types slowly. Text longer than one character goes a character at a time, so that each waits
// only where it has to. True where `k` waits for the program's answer.
function waitsForRoom(w, field, k) {
  const text = k.text ?? (isText(k) ? k.key : undefined);
  if (text === undefined || !cutsOff(field, text)) return false;
  const characters = [...text];
  if (characters.length > 1) {
    held.splice(0, 1, ...characters.map((c) => ({ ...k, text: c })));
    return waitsForRoom(w, field, held[0]);
  }
  const id = (field.fdkOwner ?? field).fdkId;
  if (!w.typing.has(id) && !w.typed.has(id)) return false; // the program holds what the field does
  sendTyping(w, id, true);
  return taken < barrier;
}

// A held key in a box or file dialog of the page: what the browser would have done with it there.
function dialogKey(dialog, k) {
  const at = dialog.contains(document.activeElement) ? document.activeElement : dialog.querySelector('button.default');
  if (!at) return;
  if (at.tagName === 'BUTTON' && (k.key === 'Enter' || k.key === ' ')) at.click();
  else if (!(at.tagName === 'INPUT' && perform(at, k)) && k.text === undefined)
    at.dispatchEvent(new KeyboardEvent('keydown', { ...k, bubbles: true, cancelable: true }));
}

// How chromium on Linux binds the editing keys, as the browser's own commands: a caret key moves or
// extends the selection by its unit (with Ctrl the larger one); the word-wise deletions extend an
// empty selection by a word first.
const MOVES = {
  ArrowLeft: ['left', 'character', 'word'], ArrowRight: ['right', 'character', 'word'],
  ArrowUp: ['backward', 'line', 'paragraph'], ArrowDown: ['forward', 'line', 'paragraph'],
  Home: ['backward', 'lineboundary', 'documentboundary'], End: ['forward', 'lineboundary', 'documentboundary'],
};
const COMMANDS = {
  'Backspace': ['delete'], 'Shift+Backspace': ['delete'], 'Control+Backspace': ['delete', 'backward'],
  'Delete': ['forwardDelete'], 'Control+Delete': ['forwardDelete', 'forward'], 'Shift+Delete': ['cut'],
  'Control+a': ['selectAll'], 'Control+c': ['copy'], 'Control+Insert': ['copy'], 'Control+x': ['cut'],
  'Control+z': ['undo'], 'Control+y': ['redo'], 'Control+Shift+z': ['redo'],
};
const LINE_BREAKS = new Set(['Enter', 'Shift+Enter', 'Control+Enter']);

// What the key or text does in `field`, as the browser's own command; null for a key that edits
// nothing.
function browserCommand(field, k) {
  if (k.text !== undefined) return () => document.execCommand('insertText', false, k.text);
  if (k.altKey || k.metaKey) return null;
  if (isText(k)) return () => document.execCommand('insertText', false, k.key);
  const move = MOVES[k.key];
  if (move) return () => getSelection().modify(k.shiftKey ? 'extend' : 'move', move[0], move[k.ctrlKey ? 2 : 1]);
  const name = (k.ctrlKey ? 'Control+' : '') + (k.shiftKey ? 'Shift+' : '') +
               ([...k.key].length === 1 ? k.key.toLowerCase() : k.key);
  const command = COMMANDS[name];
  if (command) {
    const [what, byWord] = command;
    return () => {
      if (byWord && field.selectionStart === field.selectionEnd) getSelection().modify('extend', byWord, 'word');
      document.execCommand(what);
    };
  }
  if (LINE_BREAKS.has(name) && field.tagName === 'TEXTAREA') return () => document.execCommand('insertLineBreak');
  return null;
}

// Has the browser do in `field` what the key or text does there, the field taking the browser's
// focus. False for a key that edits nothing.
function perform(field, k) {
  const run = browserCommand(field, k);
  if (!run) return false;
  if (field.getRootNode().activeElement !== field) field.focus({ preventScroll: true });
  // A field that takes no focus (disabled since) takes no keys either.
  if (field.getRootNode().activeElement === field) {
    beforeEdit(field);
    run();
  }
  return true;
}

// A press the person has begun: the focus it gave is theirs, and its click goes to the program only
// when the button comes up.
let pressing = false;
document.addEventListener('pointerdown', () => { pressing = true; }, true);
for (const type of ['pointerup', 'pointercancel']) document.addEventListener(type, () => { pressing = false; }, true);
addEventListener('blur', () => { pressing = false; });

// The engine's focus becomes the browser's where it is a field, once the program has taken all the
// person did, a press still under way included: an older focus would take the keys from the field the
// person has moved to since. A field the person is in stays theirs unless the program has moved its
// focus since last time.
export function mirrorFocus(w) {
  if (pressing || w !== activeWindow() || taken < acted) return;
  const focused = programFocus(w);
  // Text typed and not sent yet is the person's too, unless it went into the program's own field.
  for (const id of w.typing.keys()) if (id !== focused?.fdkId) return;
  const field = focused && fieldOf(focused);
  const current = w.shadow.activeElement;
  if (field && current !== field && !(current && isField(current) && focused === w.mirrored))
    field.focus({ preventScroll: true });
  w.mirrored = focused;
}

function programFocus(w) {
  for (const el of w.nodes.values())
    if (el.nodeType === 1 && el.hasAttribute('st-focus')) return el;
  return null;
}

// The field the program's focus is on, where it is one.
function programField(w) {
  const focused = programFocus(w);
  return focused && fieldOf(focused);
}

export function focusActive() {
  const w = activeWindow();
  if (w && w.shadow) mirrorFocus(w);
}

// A drag from one element onto another: the engine decides whether the target takes it.
function startDrag(w, source, e) {
  const start = { x: e.clientX, y: e.clientY };
  let dragging = false;
  const move = (ev) => {
    if (!dragging && Math.hypot(ev.clientX - start.x, ev.clientY - start.y) > 6) {
      dragging = true;
      w.client.classList.add('dragging');
    }
  };
  const up = (ev) => {
    document.removeEventListener('mousemove', move, true);
    document.removeEventListener('mouseup', up, true);
    if (!dragging) return;
    w.client.classList.remove('dragging');
    swallowClick(w);
    const target = elementOf(w, ev);
    if (target && target !== source) send({ a: 'drag', w: w.id, e: source.fdkId, to: target.fdkId });
  };
  document.addEventListener('mousemove', move, true);
  document.addEventListener('mouseup', up, true);
}

function startSplitter(w, splitter, e) {
  const frameset = splitter.parentNode;
  const before = splitter.previousElementSibling;
  if (!before) return;
  e.preventDefault();
  const vertical = frameset.hasAttribute('rows');
  const start = vertical ? e.clientY : e.clientX;
  const size = vertical ? before.offsetHeight : before.offsetWidth;
  const move = (ev) => {
    const now = Math.max(40, size + (vertical ? ev.clientY : ev.clientX) - start);
    before.style.flex = `0 0 ${now}px`;
  };
  const up = () => {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', up);
    // The program reads the columns' boxes when the splitter is let go.
    let measured = 0;
    for (const el of frameset.querySelectorAll('[id]')) {
      if (measured++ > 200) break;
      reportBox(w, el);
    }
    for (const el of frameset.children) reportBox(w, el);
    send({ a: 'click', w: w.id, e: splitter.fdkId });
  };
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', up);
}
