// The desktop the console shows on the page: its message boxes, its file dialogs over the server's
// folders, and the links it opens.
import { send } from './connection.js';
import { desk, make } from './windows.js';

const notices = document.getElementById('notices');
export const answered = new Set(); // boxes answered here, gone from the page before the program says so

let desktopState = { boxes: [], files: [] };
const fileStates = new Map();

export function renderDesktop(m) {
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
    const button = make('button', { textContent: b.labels[i], className: i === 0 ? 'default' : '' });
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
  // The name offered is selected, as file dialogs offer it: a name typed at once replaces it.
  name.focus();
  name.select();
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

export function fileListing(m) {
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

export function fileRefused(m) {
  const state = fileStates.get(m.id);
  if (state) state.error.textContent = 'Файл не найден или путь неверен.';
}

// A save dialog that asks before overwriting: the person confirms, and the same path goes again.
export function fileExists(m) {
  if (!fileStates.has(m.id)) return;
  if (confirm(`Файл ${m.path} уже существует.\nЗаменить его?`)) send({ a: 'file', id: m.id, path: m.path, confirmed: true }, true);
}

export function openNotice(url) {
  if (!/^https?:\/\//i.test(url)) return;
  const link = make('a', { href: url, target: '_blank', rel: 'noopener noreferrer', textContent: url });
  const n = make('div', { className: 'notice' }, 'Программа открывает ссылку: ', link);
  notices.append(n);
  setTimeout(() => n.remove(), 30000);
}
