// Password fields: their text never comes from the console. For each text the page sends, the console
// notes what it held before (what it kept of the text it took last, or that text where it kept all of
// it) and the new text; once the field holds only some of the characters of both, it says which it kept
// ('1' kept, '0' dropped, one for each). Its note is followed here, text by text in the order it takes
// them: its answer for one text may come after the page sent the next, and the console reads the next
// over what it kept of the one before, not over what the page sent.
import { taken } from './connection.js';

// The console's note for a field: `before` and `value`, and the texts sent that it has not taken yet.
function noteOf(w, id) {
  let note = w.passwords.get(id);
  if (!note) w.passwords.set(id, (note = { before: '', value: '', waiting: [] }));
  return note;
}

// A text sent as message `n`. Those the console has taken without an answer it holds as sent.
export function passwordSent(w, id, text, n) {
  const note = noteOf(w, id);
  while (note.waiting.length && note.waiting[0].n <= taken)
    [note.before, note.value] = [note.value, note.waiting.shift().text];
  note.waiting.push({ n, text });
}

// What `mask` keeps of `typed`; null where it is not a mask of it.
function keptOf(mask, typed) {
  if (mask.length !== typed.length) return null;
  return [...mask].map((kept, i) => (kept === '1' ? typed[i] : '')).join('');
}

// The text the console's answer `mask` says the field holds, once the console has taken every text
// sent to it; null before then, or where the answer is of no text the page knows.
export function passwordKept(w, id, mask) {
  const note = noteOf(w, id);
  // The console has taken every text it acknowledged, and the one it answers now is mostly the next.
  const after = (count) => {
    let { before, value } = note;
    for (const t of note.waiting.slice(0, count)) [before, value] = [value, t.text];
    return { before, value, count };
  };
  const acknowledged = note.waiting.filter((t) => t.n <= taken).length;
  const next = acknowledged + (note.waiting[acknowledged]?.n === taken + 1 ? 1 : 0);
  for (const state of [after(next), after(acknowledged)]) {
    const text = keptOf(mask, state.before + state.value);
    if (text === null) continue;
    note.waiting.splice(0, state.count);
    Object.assign(note, { before: '', value: text });
    return note.waiting.length ? null : text;
  }
  return null;
}
