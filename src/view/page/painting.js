// Native windows of elements (the log view): their boxes go to the console, their painted text is drawn
// here.
import { sendOwn } from './connection.js';
import { drawScrollbar } from './scrollbars.js';
import { windows } from './windows.js';

export function setControls(w, list) {
  const hosts = new Map(list.map(([element, hwnd]) => [hwnd, element]));
  for (const [hwnd, state] of w.controls)
    if (!hosts.has(hwnd)) { state.observer.disconnect(); w.controls.delete(hwnd); }
  for (const [hwnd, element] of hosts) {
    const host = w.nodes.get(element);
    if (!host || (w.controls.get(hwnd) || {}).host === host) continue;
    host.dataset.native = hwnd;
    const observer = new ResizeObserver(() => reportBox(w, host));
    observer.observe(host);
    w.controls.set(hwnd, { host, observer });
  }
}

// An element's box in the window's client coordinates, for the program.
export function reportBox(w, el) {
  if (!el.isConnected) return;
  const c = w.client.getBoundingClientRect(), b = el.getBoundingClientRect();
  sendOwn({ a: 'box', w: w.id, e: el.fdkId,
            r: [Math.round(b.left - c.left), Math.round(b.top - c.top), Math.round(b.right - c.left), Math.round(b.bottom - c.top)] });
}

export function applyPaint(m) {
  for (const w of windows.values()) {
    const state = w.controls.get(m.w);
    if (!state) continue;
    const host = state.host;
    // A paint made for this page's size says what the scrollbar beside the window shows at that size;
    // the window's own paint leaves it to the document.
    const bar = m.bar ? w.nodes.get(m.bar.e) : undefined;
    if (state.bar && state.bar !== bar) { delete state.bar.fdkBar; drawScrollbar(state.bar); }
    if (bar) { bar.fdkBar = m.bar.v; drawScrollbar(bar); }
    state.bar = bar;
    let layer = host.fdkPaint;
    if (!layer) {
      layer = document.createElement('div');
      layer.className = 'paint';
      host.fdkPaint = layer;
    }
    if (layer.parentNode !== host) host.append(layer); // page-owned nodes stay after the document's
    layer.textContent = '';
    // The program places every character in a cell of its own width: the font's letters are spaced
    // to fill exactly that, so runs and fills meet where the program put them.
    if (layer.fdkCell !== m.cell[0]) {
      const probe = document.createElement('span');
      probe.textContent = '0'.repeat(100);
      layer.style.letterSpacing = '';
      layer.append(probe);
      const advance = probe.getBoundingClientRect().width / 100;
      probe.remove();
      if (advance > 0) {
        layer.style.letterSpacing = m.cell[0] - advance + 'px';
        layer.fdkCell = m.cell[0];
      }
    }
    for (const f of m.fills) {
      const d = document.createElement('div');
      Object.assign(d.style, { left: f.r[0] + 'px', top: f.r[1] + 'px', width: f.r[2] - f.r[0] + 'px',
                               height: f.r[3] - f.r[1] + 'px', background: f.c });
      layer.append(d);
    }
    for (const line of m.lines)
      for (const run of line.runs) {
        const d = document.createElement('div');
        d.textContent = run.s;
        Object.assign(d.style, { left: run.x + 'px', top: line.y + 'px', color: run.c, background: run.b,
                                 width: run.s.length * m.cell[0] + 'px', lineHeight: m.cell[1] + 'px',
                                 height: m.cell[1] + 'px' });
        layer.append(d);
      }
  }
}
