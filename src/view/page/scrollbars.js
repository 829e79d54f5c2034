// Scrollbars of the engine (widget type=vscrollbar / hscrollbar): the thumb drawn from the value the
// console sends ("value min max page"), a drag of it sent as scroll positions and a press in the
// trough as a page towards it, which the engine hands to whoever scrolls by it (the log view).
import { send } from './connection.js';
import { swallowClick } from './input.js';

// The engine's scroll commands: a page forward, a page back, go to a position.
const SCROLL_PAGE_PLUS = 4, SCROLL_PAGE_MINUS = 5, SCROLL_POS = 6;

// The value as numbers (those a paint for this page's own size gave, else the document's), the range
// the thumb's position runs through (min to max - page) and the part of the track the thumb covers.
function measure(el) {
  const [value, min, max, page] = el.fdkBar || (el.dataset.value || '').split(' ').map(Number);
  if (![value, min, max, page].every(Number.isFinite)) return null;
  const span = max - min, travel = Math.max(0, span - Math.max(0, page));
  const size = span > 0 ? Math.min(1, Math.max(0, page) / span) : 1;
  return { value, min, travel, size, at: travel > 0 ? Math.min(1, Math.max(0, (value - min) / travel)) : 0 };
}

export const isScrollbar = (el) => el.fdkTag === 'widget' && /^[vh]scrollbar$/.test(el.getAttribute('type') || '');

function thumbOf(el) {
  let thumb = el.fdkThumb;
  if (!thumb) {
    thumb = document.createElement('div');
    thumb.className = 'thumb';
    thumb.fdkOwner = el; // a press on it is a press on the scrollbar
    el.fdkThumb = thumb;
  }
  if (thumb.parentNode !== el) el.append(thumb); // page-owned nodes stay after the document's
  return thumb;
}

// Where the thumb stands, at `at` (0 to 1) of its way, unless a drag holds it.
export function drawScrollbar(el, at) {
  const m = measure(el);
  if (!m) return;
  const thumb = thumbOf(el);
  if (at === undefined) {
    if (el.fdkDragging) return;
    at = m.at;
  }
  thumb.hidden = m.travel <= 0; // everything shows: nothing to scroll
  thumb.style.setProperty('--size', m.size * 100 + '%');
  thumb.style.setProperty('--at', String(at));
}

// A press on the scrollbar: on the thumb it drags it, in the trough it pages once towards the press.
export function pressScrollbar(w, el, e) {
  const m = measure(el);
  const thumb = el.fdkThumb;
  if (!m || !thumb || m.travel <= 0) return;
  e.preventDefault();
  const vertical = el.getAttribute('type') === 'vscrollbar';
  const coordinate = (ev) => (vertical ? ev.clientY : ev.clientX);
  if (e.target !== thumb) {
    const b = thumb.getBoundingClientRect();
    const cmd = coordinate(e) < (vertical ? b.top : b.left) ? SCROLL_PAGE_MINUS : SCROLL_PAGE_PLUS;
    send({ a: 'scroll', w: w.id, e: el.fdkId, cmd });
    // The click that ends the press is the page's, not a click on the scrollbar.
    document.addEventListener('mouseup', () => swallowClick(w), { capture: true, once: true });
    return;
  }
  dragThumb(w, el, e, m, vertical, coordinate);
}

// A drag of the thumb: it follows the pointer, and each new position goes to the engine.
function dragThumb(w, el, e, m, vertical, coordinate) {
  const thumb = el.fdkThumb;
  const length = (b) => (vertical ? b.height : b.width);
  const track = length(el.getBoundingClientRect()) - length(thumb.getBoundingClientRect());
  const start = coordinate(e), from = m.at;
  let last = m.value, moved = false;
  el.fdkDragging = true;
  const move = (ev) => {
    moved = true;
    const at = track > 0 ? Math.min(1, Math.max(0, from + (coordinate(ev) - start) / track)) : from;
    drawScrollbar(el, at);
    const pos = m.min + Math.round(at * m.travel);
    if (pos !== last) {
      last = pos;
      send({ a: 'scroll', w: w.id, e: el.fdkId, cmd: SCROLL_POS, pos });
    }
  };
  const up = () => {
    document.removeEventListener('mousemove', move, true);
    document.removeEventListener('mouseup', up, true);
    el.fdkDragging = false;
    drawScrollbar(el);
    if (moved) swallowClick(w); // the click that ends a drag is the drag's, not a click on the scrollbar
  };
  document.addEventListener('mousemove', move, true);
  document.addEventListener('mouseup', up, true);
}
