// The browser view of the console: each window of the program is a panel whose document is built
// here from the tree the server sends (never parsed from HTML), kept up to date by the changes, and
// whose clicks, keys and typing go back to the program. Nothing the documents hold runs as script:
// elements are made with createElement under names a browser gives no behaviour, and event-handler
// attributes are never set.
'use strict';
(() => {
  const desk = document.getElementById('desk');
  const statusEl = document.getElementById('status');
  const notices = document.getElementById('notices');

  const windows = new Map(); // handle text -> window state
  let socket = null;
  let retry = 500;
  let lastContext = null; // where the last right click was, for the context menu it opens
  let mainOrigin = { x: 0, y: 0 };
  // Every message is numbered and the program says which it has taken. Until it has taken the last
  // action after which the person's keys belong somewhere only it decides (a key it acts on, a click
  // that may open a window, an answer to a box), keys wait in `held`, in order.
  let sent = 0, taken = 0, barrier = 0;
  const held = [];
  const answered = new Set(); // boxes answered here, gone from the page before the program says so

  // Windows' virtual keys for the keys the program acts on.
  const KEYS = {
    Tab: 9, Enter: 13, Escape: 27, ' ': 32, PageUp: 33, PageDown: 34, End: 35, Home: 36,
    ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40, Insert: 45, Delete: 46, Backspace: 8,
  };
  const BUTTONS = { 1: 'ОК', 2: 'Отмена', 3: 'Прервать', 4: 'Повторить', 5: 'Пропустить', 6: 'Да', 7: 'Нет' };
  const SAFE_TAGS = new Set(['input', 'textarea', 'img']);

  // A page element of the view's own (never one of a document's).
  function make(tag, props = {}, ...children) {
    const el = document.createElement(tag);
    Object.assign(el, props);
    el.append(...children);
    return el;
  }

  // `waits`: the keys that follow wait until the program has taken this one.
  function send(message, waits = false) {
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

  // ---- the connection ----
  function setStatus(kind, text) {
    statusEl.className = kind;
    statusEl.textContent = text;
  }

  function connect() {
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

  // ---- windows as panels ----
  function syncWindows(list) {
    const seen = new Set();
    const main = list.find((w) => !w.owner && w.visible && w.cls !== '#32770') || list.find((w) => !w.owner);
    if (main) mainOrigin = { x: main.x, y: main.y };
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

  function place(w) {
    const i = w.info;
    const deskBox = desk.getBoundingClientRect();
    const width = Math.min(Math.max(i.cx, 200), deskBox.width - 8);
    const height = Math.min(Math.max(i.cy, 80) + 29, deskBox.height - 8);
    let left = i.x - mainOrigin.x, top = i.y - mainOrigin.y;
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
                typed: new Map(), echo: new Map() };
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
      send({ a: 'move', w: w.id, x: mainOrigin.x + w.panel.offsetLeft, y: mainOrigin.y + w.panel.offsetTop,
             cx: w.info.cx, cy: w.info.cy });
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
  }

  // The window that takes the keys: the last shown, enabled one.
  function activeWindow() {
    let found = null;
    for (const w of windows.values())
      if (w.info.visible && w.info.enabled) found = w;
    return found;
  }

  // ---- documents ----
  function ensureShadow(w) {
    if (w.shadow) return;
    w.client.classList.remove('text');
    w.client.textContent = '';
    w.shadow = w.client.attachShadow({ mode: 'open' });
    const base = document.createElement('link');
    base.rel = 'stylesheet';
    base.href = 'engine.css';
    w.sheet = document.createElement('style');
    w.shadow.append(base, w.sheet);
    listen(w);
  }

  function applyDocument(m) {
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
  function fieldOf(el) {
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

  function setValue(w, el, value) {
    const field = fieldOf(el);
    if (!field) { el.dataset.value = value; return; }
    if (field.type === 'password') return; // its value never comes; what the person typed stays
    // A value sent before the program took the text typed there is older than it: the last one that
    // comes is put in once the program has taken the text.
    if (w.typed.has(el.fdkId)) { w.echo.set(el.fdkId, value); return; }
    const typing = w.typing.get(el.fdkId);
    // While the person types, a value that only echoes an older state is not put back.
    if (field === field.getRootNode().activeElement && (typing || field.value !== w.sent.get(el.fdkId))) return;
    if (field.value !== value) field.value = value;
    w.sent.set(el.fdkId, value);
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

  // ---- open popups: menus by their anchors, a context menu where the right click was ----
  function placePopups(w) {
    const open = new Set(w.popups.map(([p]) => p));
    for (const id of w.placed || []) {
      const el = w.nodes.get(id);
      if (el && !open.has(id)) el.fdkAt = null;
    }
    w.placed = open;
    for (const [popupId, anchorId] of w.popups) {
      const popup = w.nodes.get(popupId), anchor = w.nodes.get(anchorId);
      if (!popup || !anchor || !popup.getBoundingClientRect) continue;
      if (popup.fdkTag === 'select') { placeOptions(popup); continue; }
      const a = anchor.getBoundingClientRect();
      let x = a.left, y = a.bottom;
      const byAnchor = anchor.fdkTag === 'button' || anchor.fdkTag === 'select';
      if (anchor.fdkTag === 'li') { x = a.right - 2; y = a.top; }
      else if (!byAnchor && lastContext && Date.now() - lastContext.at < 2000 && lastContext.window === w) {
        // A context menu opens where the right click was.
        x = lastContext.x; y = lastContext.y;
        lastContext = null;
        popup.fdkAt = { x, y };
      } else if (popup.fdkAt) {
        ({ x, y } = popup.fdkAt);
      }
      popup.style.left = '0px';
      popup.style.top = '0px';
      const p = popup.getBoundingClientRect();
      x = Math.max(0, Math.min(x, innerWidth - p.width - 2));
      y = Math.max(0, Math.min(y, innerHeight - p.height - 2));
      popup.style.left = x + 'px';
      popup.style.top = y + 'px';
    }
  }

  // A popup the program opened itself (no anchor known): a submenu beside its item, else where it is.
  function placeLoosePopups(w) {
    const anchored = new Set(w.popups.map(([p]) => p));
    for (const popup of w.shadow.querySelectorAll('[st-popup]')) {
      if (anchored.has(popup.fdkId) || popup.fdkTag === 'select') continue;
      const item = popup.parentNode;
      if (!item || item.fdkTag !== 'li') continue;
      const a = item.getBoundingClientRect();
      popup.style.left = Math.min(a.right - 2, innerWidth - popup.offsetWidth - 2) + 'px';
      popup.style.top = Math.min(a.top, innerHeight - popup.offsetHeight - 2) + 'px';
    }
  }

  function placeOptions(select) {
    let y = select.offsetHeight;
    for (const k of select.children)
      if (k.fdkTag === 'option') { k.style.top = y + 'px'; y += k.offsetHeight; }
  }

  // ---- native windows of elements (the log view): their painted text ----
  function setControls(w, list) {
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
  function reportBox(w, el) {
    if (!el.isConnected) return;
    const c = w.client.getBoundingClientRect(), b = el.getBoundingClientRect();
    send({ a: 'box', w: w.id, e: el.fdkId,
           r: [Math.round(b.left - c.left), Math.round(b.top - c.top), Math.round(b.right - c.left), Math.round(b.bottom - c.top)] });
  }

  function applyPaint(m) {
    for (const w of windows.values()) {
      const state = w.controls.get(m.w);
      if (!state) continue;
      const host = state.host;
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

  // ---- input ----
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

  function listen(w) {
    const root = w.shadow;
    root.addEventListener('click', (e) => {
      const el = elementOf(w, e);
      if (!el) return;
      if (el.tagName === 'INPUT' && (el.type === 'checkbox' || el.type === 'radio')) e.preventDefault();
      if (e.detail > 1) return; // the second click of a double click comes as the double click
      flushTyping(w);
      send({ a: 'click', w: w.id, e: el.fdkId }, !fieldOf(el));
    });
    root.addEventListener('dblclick', (e) => {
      const el = elementOf(w, e);
      if (!el) return;
      flushTyping(w);
      send({ a: 'dblclick', w: w.id, e: el.fdkId }, true);
    });
    root.addEventListener('contextmenu', (e) => {
      const el = elementOf(w, e);
      e.preventDefault();
      if (!el) return;
      flushTyping(w);
      lastContext = { x: e.clientX, y: e.clientY, at: Date.now(), window: w };
      send({ a: 'rclick', w: w.id, e: el.fdkId }, true);
    });
    root.addEventListener('wheel', (e) => {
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
      else if (el && e.button === 0 && el.tagName !== 'INPUT' && el.tagName !== 'TEXTAREA') startDrag(w, el, e);
    });
    // The click that ends a drag is the drop's, not a click.
    root.addEventListener('click', (e) => {
      if (w.dropped) { w.dropped = false; e.stopImmediatePropagation(); }
    }, true);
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
    if (w && programKey(w, k, field)) e.preventDefault();
  });

  // Keys that edit the field they are typed in.
  const EDITING = new Set(['Backspace', 'Delete', 'ArrowLeft', 'ArrowRight', 'Home', 'End']);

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

  // The held keys, once the program has caught up: each as if pressed now, until one must wait again.
  function replayHeld() {
    while (held.length && taken >= barrier) {
      const k = held.shift();
      const dialog = desk.querySelector('.dialog');
      if (dialog) { dialogKey(dialog, k); continue; }
      const w = activeWindow();
      if (!w || !w.shadow) continue;
      // Into the field it was typed in while that is still there to take it, else where the focus is.
      let field = k.field && k.field.isConnected && k.field.getRootNode() === w.shadow ? k.field : null;
      const el = w.shadow.activeElement;
      if (!field && el && isField(el)) field = el;
      if (!programKey(w, k, field) && field) editField(field, k);
    }
  }

  // A held key in a box or file dialog of the page: what the browser would have done with it there.
  function dialogKey(dialog, k) {
    const at = dialog.contains(document.activeElement) ? document.activeElement : dialog.querySelector('button.default');
    if (!at) return;
    if (at.tagName === 'BUTTON' && (k.key === 'Enter' || k.key === ' ')) at.click();
    else if (at.tagName === 'INPUT' && (isText(k) || EDITING.has(k.key))) editField(at, k);
    else at.dispatchEvent(new KeyboardEvent('keydown', { ...k, bubbles: true, cancelable: true }));
  }

  // What a key does in a field, where it could not be typed into it at the time.
  function editField(field, k) {
    if (field.readOnly || field.disabled) return;
    const end = field.value.length;
    let from = field.selectionStart ?? end, to = field.selectionEnd ?? end;
    let text = null;
    if (isText(k)) text = k.key;
    else if (k.key === 'Enter' && field.tagName === 'TEXTAREA') text = '\n';
    else if (k.key === 'Backspace') { text = ''; if (from === to) from = Math.max(0, from - 1); }
    else if (k.key === 'Delete') { text = ''; if (from === to) to = Math.min(end, to + 1); }
    else if (k.key === 'ArrowLeft' || k.key === 'Home') { const at = k.key === 'Home' ? 0 : Math.max(0, from - 1); field.setSelectionRange?.(at, at); }
    else if (k.key === 'ArrowRight' || k.key === 'End') { const at = k.key === 'End' ? end : Math.min(end, to + 1); field.setSelectionRange?.(at, at); }
    if (text === null) return;
    try {
      field.setRangeText(text, from, to, 'end');
    } catch {
      field.value = field.value.slice(0, from) + text + field.value.slice(to); // a type without a caret
    }
    field.dispatchEvent(new InputEvent('input', { bubbles: true, composed: true, inputType: 'insertText', data: text }));
  }

  // The engine's focus becomes the browser's where it is a field, once the program has taken all the
  // person did: an older focus would take the keys from the field the person has moved to since.
  // A field the person is in stays theirs unless the program has moved its focus since last time.
  function mirrorFocus(w) {
    if (w !== activeWindow() || taken < sent || w.typing.size) return;
    let focused = null;
    for (const el of w.nodes.values())
      if (el.nodeType === 1 && el.hasAttribute('st-focus')) { focused = el; break; }
    const field = focused && fieldOf(focused);
    const current = w.shadow.activeElement;
    if (field && current !== field && !(current && isField(current) && focused === w.mirrored))
      field.focus({ preventScroll: true });
    w.mirrored = focused;
  }

  function focusActive() {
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
      w.dropped = true;
      setTimeout(() => { w.dropped = false; }, 0);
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

  // ---- message boxes and file dialogs ----
  let desktopState = { boxes: [], files: [] };
  const fileStates = new Map();

  function renderDesktop(m) {
    desktopState = m;
    for (const el of desk.querySelectorAll('.shade, .dialog')) {
      const id = Number(el.dataset.id);
      if (!m.boxes.some((b) => b.id === id) && !m.files.some((f) => f.id === id)) el.remove();
    }
    for (const id of [...fileStates.keys()]) if (!m.files.some((f) => f.id === id)) fileStates.delete(id);
    for (const id of [...answered]) if (!m.boxes.some((b) => b.id === id)) answered.delete(id);
    for (const b of m.boxes) if (!answered.has(b.id) && !desk.querySelector(`.dialog[data-id="${b.id}"]`)) showBox(b);
    for (const f of m.files) if (!desk.querySelector(`.dialog[data-id="${f.id}"]`)) showFileDialog(f);
  }

  function dialogFrame(id, caption, extraClass) {
    const shade = make('div', { className: 'shade' });
    shade.dataset.id = id;
    const bar = make('div', { className: 'titlebar' }, make('span', { className: 'title', textContent: caption }));
    const dlg = make('div', { className: 'dialog ' + (extraClass || '') }, bar);
    dlg.dataset.id = id;
    dlg.setAttribute('role', 'dialog');
    desk.append(shade, dlg);
    return { dlg, bar };
  }

  function showBox(b) {
    const { dlg, bar } = dialogFrame(b.id, b.caption, 'box');
    if (b.closable) {
      const close = make('button', { className: 'close', textContent: '✕' });
      close.addEventListener('click', () => answerBox(b.id, 0));
      bar.append(close);
    }
    const body = make('div', { className: 'body' });
    if (b.icon) {
      const glyph = { error: '✕', question: '?', warning: '!', information: 'i' }[b.icon];
      body.append(make('div', { className: 'icon ' + b.icon, textContent: glyph }));
    }
    body.append(make('div', { className: 'text', textContent: b.text }));
    const buttons = make('div', { className: 'buttons' });
    b.buttons.forEach((id, i) => {
      const button = make('button', { textContent: BUTTONS[id] || String(id), className: i === 0 ? 'default' : '' });
      button.dataset.answer = id;
      button.addEventListener('click', () => answerBox(b.id, id));
      buttons.append(button);
    });
    dlg.append(body, buttons);
    dlg.tabIndex = -1;
    dlg.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && b.closable) { e.preventDefault(); answerBox(b.id, 0); }
    });
    const first = buttons.querySelector('button');
    if (first) first.focus();
  }

  // An answered box leaves the page at once: the keys pressed next wait for the program, not the box.
  function answerBox(id, button) {
    answered.add(id);
    for (const el of desk.querySelectorAll(`.shade[data-id="${id}"], .dialog[data-id="${id}"]`)) el.remove();
    send({ a: 'answer', id, b: button }, true);
  }

  function showFileDialog(f) {
    const { dlg } = dialogFrame(f.id, f.title || (f.save ? 'Сохранить как' : 'Открыть'), 'file');
    const state = { f, folder: '', entries: null, dlg };
    fileStates.set(f.id, state);
    const up = make('button', { textContent: '↑', title: 'Вверх' });
    const path = make('input', { className: 'folder' });
    const pathRow = make('div', { className: 'path' }, up, path);
    const list = make('div', { className: 'list' });
    const name = make('input', { className: 'filename', value: f.name.replace(/^.*\//, '') });
    const nameRow = make('div', { className: 'name' }, make('span', { textContent: 'Имя файла:' }), name);
    const filter = make('select');
    f.filters.forEach(([desc, pattern], i) => {
      filter.append(make('option', { value: pattern, textContent: desc, selected: i === Math.max(0, f.filter - 1) }));
    });
    const filterRow = make('div', { className: 'name' });
    if (f.filters.length) filterRow.append(filter);
    const error = make('div', { className: 'error' });
    const ok = make('button', { className: 'default', textContent: f.save ? 'Сохранить' : 'Открыть' });
    const cancel = make('button', { textContent: 'Отмена' });
    const buttons = make('div', { className: 'buttons' }, ok, cancel);
    dlg.append(pathRow, list, nameRow, filterRow, error, buttons);
    Object.assign(state, { path, list, name, filter, error });

    const go = (folder) => listFolder(state, folder);
    up.addEventListener('click', () => go(state.folder.replace(/[^/]+\/$/, '')));
    path.addEventListener('keydown', (e) => { if (e.key === 'Enter') go(path.value); });
    filter.addEventListener('change', () => renderListing(state));
    const accept = () => {
      const n = name.value.trim();
      if (!n) return;
      if (state.entries && state.entries.dirs.includes(n)) { go(state.folder + n + '/'); return; }
      send({ a: 'file', id: f.id, path: n.startsWith('/') ? n : state.folder + n }, true);
    };
    ok.addEventListener('click', accept);
    name.addEventListener('keydown', (e) => { if (e.key === 'Enter') accept(); });
    cancel.addEventListener('click', () => send({ a: 'cancelFile', id: f.id }, true));
    dlg.addEventListener('keydown', (e) => { if (e.key === 'Escape') send({ a: 'cancelFile', id: f.id }, true); });
    const start = f.folder || (f.name.startsWith('/') ? f.name.replace(/[^/]*$/, '') : '/');
    go(start);
    name.focus();
  }

  function patternMatches(pattern, file) {
    if (!pattern) return true;
    return pattern.split(';').some((p) => {
      const re = new RegExp('^' + p.trim().replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.') + '$', 'i');
      return re.test(file);
    });
  }

  function renderListing(state) {
    const { list, entries } = state;
    list.textContent = '';
    if (!entries) return;
    const add = (label, kind, onPick, onOpen) => {
      const d = make('div', { className: 'entry ' + kind, textContent: label });
      d.addEventListener('click', () => {
        for (const c of list.querySelectorAll('.chosen')) c.classList.remove('chosen');
        d.classList.add('chosen');
        onPick();
      });
      d.addEventListener('dblclick', onOpen);
      list.append(d);
    };
    const go = (folder) => listFolder(state, folder);
    for (const d of entries.dirs) add(d, 'dir', () => {}, () => go(state.folder + d + '/'));
    for (const f of entries.files)
      if (patternMatches(state.filter.value, f))
        add(f, 'file', () => { state.name.value = f; }, () => { state.name.value = f; send({ a: 'file', id: state.f.id, path: state.folder + f }, true); });
  }

  // Only the answer to the last folder asked for is shown.
  function listFolder(state, folder) {
    state.asked = (state.asked || 0) + 1;
    send({ a: 'ls', id: state.f.id, path: folder });
  }

  function fileListing(m) {
    const state = fileStates.get(m.id);
    if (!state) return;
    state.answered = (state.answered || 0) + 1;
    if (state.answered < state.asked) return;
    state.folder = m.path;
    state.path.value = m.path;
    state.entries = m;
    state.error.textContent = m.error || '';
    renderListing(state);
  }

  function fileRefused(m) {
    const state = fileStates.get(m.id);
    if (state) state.error.textContent = 'Файл не найден или путь неверен.';
  }

  // A save dialog that asks before overwriting: the person confirms, and the same path goes again.
  function fileExists(m) {
    if (!fileStates.has(m.id)) return;
    if (confirm(`Файл ${m.path} уже существует.\nЗаменить его?`)) send({ a: 'file', id: m.id, path: m.path, confirmed: true }, true);
  }

  function openNotice(url) {
    if (!/^https?:\/\//i.test(url)) return;
    const link = make('a', { href: url, target: '_blank', rel: 'noopener noreferrer', textContent: url });
    const n = make('div', { className: 'notice' }, 'Программа открывает ссылку: ', link);
    notices.append(n);
    setTimeout(() => n.remove(), 30000);
  }

  addEventListener('resize', () => { for (const w of windows.values()) if (!w.isMain && w.info) place(w); });
  connect();
})();
