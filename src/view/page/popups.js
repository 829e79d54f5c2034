// Open popups: menus by their anchors, a context menu where the right click was.

let lastContext = null; // where the last right click was, for the context menu it opens

export function rememberRightClick(w, e) {
  lastContext = { x: e.clientX, y: e.clientY, at: Date.now(), window: w };
}

export function placePopups(w) {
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

// A popup the program opened itself (no anchor known): a submenu beside its item while the page shows
// it, else where it is. A menu that closed closes the submenus shown in it.
export function placeLoosePopups(w) {
  for (const item of w.shadow.querySelectorAll('fdk-li[data-open]'))
    if (!item.parentNode || !item.parentNode.hasAttribute('st-popup')) closeItem(item);
  const anchored = new Set(w.popups.map(([p]) => p));
  for (const popup of w.shadow.querySelectorAll('[st-popup]')) {
    if (anchored.has(popup.fdkId) || popup.fdkTag === 'select') continue;
    const item = popup.parentNode;
    if (item && item.fdkTag === 'li' && item.hasAttribute('data-open')) placeBeside(item, popup);
  }
}

function placeBeside(item, popup) {
  const a = item.getBoundingClientRect();
  popup.style.left = Math.max(0, Math.min(a.right - 2, innerWidth - popup.offsetWidth - 2)) + 'px';
  popup.style.top = Math.max(0, Math.min(a.top, innerHeight - popup.offsetHeight - 2)) + 'px';
}

// Submenus: the engine holds a menu's submenus open with it, so their items take clicks; the page
// shows one while its item is pointed at or after a click on it, until another item of its menu is
// pointed at or the menu closes.
export function watchSubmenus(w) {
  const show = (e) => {
    const item = menuItemOf(w, e);
    if (!item) return;
    for (const other of item.parentNode.children)
      if (other !== item && other.hasAttribute('data-open')) closeItem(other);
    const submenu = [...item.children].find((k) => k.fdkTag === 'menu');
    if (!submenu || item.hasAttribute('data-open')) return;
    item.setAttribute('data-open', '');
    placeBeside(item, submenu);
  };
  w.shadow.addEventListener('mouseover', show);
  w.shadow.addEventListener('click', show);
}

// The item of an open menu the event happened in: a child of the menu (an item, a separator).
function menuItemOf(w, e) {
  for (const n of e.composedPath()) {
    if (n === w.client) return null;
    const menu = n.parentNode;
    if (menu && menu.fdkTag === 'menu' && menu.hasAttribute('st-popup') && n.nodeType === 1) return n;
  }
  return null;
}

function closeItem(item) {
  item.removeAttribute('data-open');
  for (const inner of item.querySelectorAll('[data-open]')) inner.removeAttribute('data-open');
}

function placeOptions(select) {
  let y = select.offsetHeight;
  for (const k of select.children)
    if (k.fdkTag === 'option') { k.style.top = y + 'px'; y += k.offsetHeight; }
}
