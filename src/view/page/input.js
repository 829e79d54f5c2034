// The person's input: clicks, drags, the wheel, typing and keys go to the console, keys held while it
// decides where they belong; the console's focus becomes the browser's.
import { acted, barrier, held, send, sent, taken } from './connection.js';
import { fieldOf } from './documents.js';
import { reportBox } from './painting.js';
import { rememberRightClick } from './popups.js';
import { isScrollbar, pressScrollbar } from './scrollbars.js';
import { activeWindow, desk } from './windows.js';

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
  for (const [id, timer] of w.typing) {
    clearTimeout(timer);
    sendTyping(w, id);
  }
}

function sendTyping(w, id) {
  w.typing.delete(id);
  const el = w.nodes.get(id);
  const field = el && fieldOf(el);
  if (!field) return;
  w.sent.set(id, field.value);
  send({ a: 'type', w: w.id, e: id, v: field.value });
  w.typed.set(id, sent);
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

// A double click is a command (open, edit): it selects no text of the page, except in a field.
document.addEventListener('mousedown', (e) => {
  if (e.detail > 1 && !e.composedPath().some(isField)) e.preventDefault();
}, true);

document.addEventListener('keydown', (e) => {
  if (e.target.closest && e.target.closest('.dialog')) return; // the desktop's own dialogs
  const k = { key: e.key, ctrlKey: e.ctrlKey, shiftKey: e.shiftKey, altKey: e.altKey, metaKey: e.metaKey };
  const field = e.composedPath().find(isField);
  if (held.length || taken < barrier) {
    // The field it was typed in is kept: the program may still change that field's text first.
    if (!isText(k) && !commandCode(k)) return;
    e.preventDefault();
    held.push({ ...k, field });
    return;
  }
  if (document.querySelector('.shade')) return;
  const w = activeWindow();
  if (!w) return;
  // Where the browser has no field (a Tab took it, and where the program moved its focus is not shown
  // yet), the key goes to the field the program's focus is on.
  if (field ? programKey(w, k, field) : typeKey(w, k, programField(w))) e.preventDefault();
});

function commandCode(k) {
  let code = KEYS[k.key];
  if (!code && k.ctrlKey && /^[a-z]$/i.test(k.key)) code = k.key.toUpperCase().charCodeAt(0);
  if (!code && /^F([1-9]|1[0-2])$/.test(k.key)) code = 111 + Number(k.key.slice(1));
  return code;
}

// Sends a key the program acts on; false where it stays the field's own.
function programKey(w, k, field) {
  const code = commandCode(k);
  if (!code) return false;
  if (field) {
    // Typing stays the field's own; the keys that move on or command go to the program.
    const passes = code === 9 || code === 27 || (code === 13 && field.tagName !== 'TEXTAREA') ||
                   (k.ctrlKey && /^[SZ]$/i.test(k.key));
    if (!passes) return false;
  }
  const mods = (k.ctrlKey ? 1 : 0) | (k.shiftKey ? 2 : 0) | (k.altKey ? 4 : 0);
  flushTyping(w);
  send({ a: 'key', w: w.id, k: code, m: mods }, true);
  // Where the focus goes now is the program's to say: what is typed next waits for it.
  if (field) field.blur();
  return true;
}

// A key for `field`, where the browser's focus is not: the program's keys go to the program, the
// others edit the field. True where the page did something with it.
function typeKey(w, k, field) {
  return programKey(w, k, field) || (!!field && editField(field, k));
}

// The held keys, once the program has caught up: each as if pressed now, until one must wait again.
export function replayHeld() {
  while (held.length && taken >= barrier) {
    const k = held.shift();
    if (k.message) {
      // A click into a window that has gone since has nothing left to click.
      if (k.w.panel.isConnected) { flushTyping(k.w); send(k.message, k.waits); }
      continue;
    }
    const dialog = desk.querySelector('.dialog');
    if (dialog) { dialogKey(dialog, k); continue; }
    const w = activeWindow();
    if (!w || !w.shadow) continue;
    // Into the field it was typed in while that is still there to take it; typed where the browser had
    // no field, into the field the program's focus is on now that it has taken what decides it.
    const field = k.field && k.field.isConnected && k.field.getRootNode() === w.shadow ? k.field : null;
    typeKey(w, k, field ?? programField(w));
  }
}

// A held key in a box or file dialog of the page: what the browser would have done with it there.
function dialogKey(dialog, k) {
  const at = dialog.contains(document.activeElement) ? document.activeElement : dialog.querySelector('button.default');
  if (!at) return;
  if (at.tagName === 'BUTTON' && (k.key === 'Enter' || k.key === ' ')) at.click();
  else if (!(at.tagName === 'INPUT' && editField(at, k)))
    at.dispatchEvent(new KeyboardEvent('keydown', { ...k, bubbles: true, cancelable: true }));
}

// A word to the word-wise keys, as the browser finds it: a run of letters and digits (digits joined
// by a point or a comma, as in an address), or any other sign alone; spaces lie between words.
const WORD = /[\p{L}\p{M}\p{N}_]+(?:[.,]\p{N}+)*|\S/gu;
const wordStart = (text, at) => {
  let start = 0;
  for (const m of text.matchAll(WORD)) if (m.index < at) start = m.index; else break;
  return start;
};
const wordEnd = (text, at) => {
  for (const m of text.matchAll(WORD)) if (m.index + m[0].length > at) return m.index + m[0].length;
  return text.length;
};

// Where a caret key moves from `at`: by a character, a word with Ctrl, to the line's ends, to the
// text's ends with Ctrl.
const CARET = new Set(['ArrowLeft', 'ArrowRight', 'Home', 'End']);
function moved(text, k, at) {
  switch (k.key) {
    case 'ArrowLeft': return k.ctrlKey ? wordStart(text, at) : Math.max(0, at - 1);
    case 'ArrowRight': return k.ctrlKey ? wordEnd(text, at) : Math.min(text.length, at + 1);
    case 'Home': return k.ctrlKey || at === 0 ? 0 : text.lastIndexOf('\n', at - 1) + 1;
    default: { // End
      const eol = text.indexOf('\n', at);
      return k.ctrlKey || eol < 0 ? text.length : eol;
    }
  }
}

// What an editing key does in a field, where the page types it for the person (it could not be typed
// there at the time, or the browser's focus is not there yet), as the browser does it. False for a key
// that edits nothing.
function editField(field, k) {
  if (field.disabled || k.altKey || k.metaKey) return false;
  const text = field.value, end = text.length;
  const from = field.selectionStart ?? end, to = field.selectionEnd ?? end;
  if (k.ctrlKey && /^a$/i.test(k.key)) {
    field.setSelectionRange?.(0, end);
    return true;
  }
  if (CARET.has(k.key)) {
    const backward = field.selectionDirection === 'backward';
    const left = k.key === 'ArrowLeft' || k.key === 'Home';
    if (k.shiftKey) {
      // The selection's far end moves; the end it began at stays.
      const anchor = backward ? to : from, now = moved(text, k, backward ? from : to);
      field.setSelectionRange?.(Math.min(anchor, now), Math.max(anchor, now), now < anchor ? 'backward' : 'forward');
    } else {
      // An arrow ends a selection at its side; the other moves go on from that side.
      const side = left ? from : to;
      const now = from !== to && !k.ctrlKey && k.key.startsWith('Arrow') ? side : moved(text, k, side);
      field.setSelectionRange?.(now, now);
    }
    return true;
  }
  let typed = null, cutFrom = from, cutTo = to;
  if (isText(k)) typed = k.key;
  else if (k.key === 'Enter' && field.tagName === 'TEXTAREA' && !k.ctrlKey) typed = '\n';
  else if (k.key === 'Backspace' || k.key === 'Delete') {
    typed = '';
    if (from === to && k.key === 'Backspace') cutFrom = k.ctrlKey ? wordStart(text, from) : Math.max(0, from - 1);
    if (from === to && k.key === 'Delete') cutTo = k.ctrlKey ? wordEnd(text, to) : Math.min(end, to + 1);
  }
  if (typed === null) return false;
  if (field.readOnly) return true;
  // The field's length limit holds as for typing.
  if (field.maxLength >= 0) typed = typed.slice(0, Math.max(0, field.maxLength - end + cutTo - cutFrom));
  if (!typed && cutFrom === cutTo) return true;
  try {
    field.setRangeText(typed, cutFrom, cutTo, 'end');
  } catch {
    field.value = text.slice(0, cutFrom) + typed + text.slice(cutTo); // a type without a caret
  }
  field.dispatchEvent(new InputEvent('input', { bubbles: true, composed: true, inputType: 'insertText', data: typed }));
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
