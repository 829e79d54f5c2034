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

// A popup the program opened itself (no anchor known): a submenu beside its item, else where it is.
export function placeLoosePopups(w) {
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
