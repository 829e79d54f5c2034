// The view in a real browser, on the demonstration window (fdk_view_demo): what a person sees and
// does, the desktop's boxes and file dialogs, native windows' painted lines, a lost connection, and the
// requests the server refuses.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { acknowledgements, heldBackPage, launchBrowser, pageProtocols, play, rawRequest, settled, settledBox,
  startProgram, typeInto, waitUntil } from './browser.mjs';

const build = process.env.FDK_BUILD_DIR || '../../build/test';

describe('the view on the demonstration window', () => {
  let demo, browser, page, folder, acks;

  before(async () => {
    demo = await startProgram(`${build}/fdk_view_demo`, []);
    browser = await launchBrowser();
    page = await browser.context.newPage();
    acks = await acknowledgements(page);
    await page.goto(demo.url);
    await page.locator('fdk-option#t1').waitFor();
    folder = mkdtempSync(join(tmpdir(), `fdk-view-files-${process.pid}-`));
  });
  after(async () => {
    await browser?.close();
    await demo?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  const result = () => page.locator('fdk-p#result');

  test('the token left the address bar for the tab\'s session storage, and no cookie holds it', async () => {
    assert.equal(new URL(page.url()).search, '');
    const token = new URL(demo.url).searchParams.get('token');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('fdk-token')), token);
    assert.deepEqual(await browser.context.cookies(), []);
  });

  test('a click selects a list entry and the program answers', async () => {
    await page.locator('fdk-option#t2').click();
    await assert.doesNotReject(result().filter({ hasText: 'выбран 00:11:22:33:44:02' }).waitFor());
    assert.ok(await page.locator('fdk-option#t2[st-current]').count());
    // Arrows move through the list that has the focus.
    await page.keyboard.press('ArrowDown');
    await result().filter({ hasText: 'выбран 00:11:22:33:44:03' }).waitFor();
  });

  test('a context menu opens where the right click was and its item reaches the program', async () => {
    const entry = page.locator('fdk-option#t1');
    const box = await settledBox(entry);
    await entry.click({ button: 'right', position: { x: 10, y: 5 } });
    const menu = page.locator('fdk-menu#list_context');
    await menu.waitFor({ state: 'visible' });
    const m = await settledBox(menu);
    assert.ok(Math.abs(m.x - (box.x + 10)) < 3 && Math.abs(m.y - (box.y + 5)) < 3, JSON.stringify({ m, box }));
    await page.locator('fdk-li#ctx_hide').click();
    await result().filter({ hasText: 'пункт ctx_hide' }).waitFor();
    await menu.waitFor({ state: 'hidden' });
  });

  test('a menu button opens its menu below itself; Esc closes it', async () => {
    const button = page.locator('fdk-button#menubutton');
    await button.click();
    const menu = page.locator('fdk-menu#buttonmenu');
    await menu.waitFor({ state: 'visible' });
    const [b, m] = await settled(page, async () => [await button.boundingBox(), await menu.boundingBox()]);
    assert.ok(Math.abs(m.y - (b.y + b.height)) < 3 && Math.abs(m.x - b.x) < 3);
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'hidden' });
    await button.click();
    await page.locator('fdk-li#item_two').click();
    await result().filter({ hasText: 'пункт item_two' }).waitFor();
  });

  test('a drop-down opens by its caption and an option is chosen', async () => {
    await page.locator('fdk-select#choice').click();
    const second = page.locator('fdk-select#choice > fdk-option[value=b]');
    await second.waitFor({ state: 'visible' });
    await second.click();
    await page.locator('fdk-select#choice > fdk-caption', { hasText: 'Второй' }).waitFor();
    await second.waitFor({ state: 'hidden' });
  });

  test('check buttons, typing, Tab and tabs', async () => {
    await page.locator('fdk-button#check').click();
    await result().filter({ hasText: 'флажок стоит' }).waitFor();
    assert.ok(await page.locator('fdk-button#check[st-checked]').count());

    const name = page.locator('input#name');
    await name.click();
    await name.press('End');
    await name.type('42');
    await result().filter({ hasText: 'имя имя42' }).waitFor();
    // The field's maxLength is the engine's: what is typed beyond it does not stay.
    await name.type('1234567890');
    await page.waitForFunction(() => {
      const field = [...document.querySelectorAll('.client')].map((c) => c.shadowRoot?.querySelector('input#name')).find(Boolean);
      return field && field.value === 'имя421234567';
    });
    // Tab goes to the program, which moves its focus to the password field.
    await page.keyboard.press('Tab');
    await page.locator('input#secret[st-focus]').waitFor();

    await page.locator('fdk-div[panel=p2]').click();
    await page.locator('fdk-p#second').waitFor({ state: 'visible' });
    await assert.doesNotReject(page.locator('fdk-plaintext#text').waitFor({ state: 'hidden' }));
    await page.locator('fdk-div[panel=p1]').click();
    await page.locator('fdk-plaintext#text > textarea').waitFor({ state: 'visible' });
    assert.equal(await page.locator('fdk-plaintext#text > textarea').inputValue(), 'строка 1\nстрока 2');
  });

  // A press on another field is the person's move before its click goes out: an acknowledgement that
  // the page handles while the button is down does not give the focus back to the field the program
  // still has, so what is typed next goes where the person pressed.
  test('an acknowledgement that comes during a press leaves the focus where the person pressed', async () => {
    const name = page.locator('input#name'), secret = page.locator('input#secret');
    // The program's focus, mirrored last, is on the password field.
    await acks.taken('click', () => secret.click());
    await page.locator('input#secret[st-focus]').waitFor();
    // The person clicks the name field and is still typing there when the program takes the click:
    // its focus moves to the name field while the page keeps out of the way of the typing.
    await acks.taken('click', () => page.evaluate(() => {
      const field = [...document.querySelectorAll('.client')].map((c) => c.shadowRoot?.querySelector('input#name')).find(Boolean);
      field.focus();
      field.dispatchEvent(new MouseEvent('click', { bubbles: true, composed: true }));
      const typing = () => { field.value = field.value.replace(/x*$/, 'x'); field.dispatchEvent(new InputEvent('input', { bubbles: true, composed: true })); };
      typing();
      const keep = setInterval(typing, 50);
      document.addEventListener('pointerdown', () => clearInterval(keep), { capture: true, once: true });
    }));
    await page.locator('input#name[st-focus]').waitFor();
    // A press on the password field sends the name field's text, and the program acknowledges it
    // before the button comes up.
    const box = await settledBox(secret);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await acks.taken('type', () => page.mouse.down());
    await page.mouse.up();
    await page.keyboard.type('z');
    assert.equal(await secret.inputValue(), 'z', 'typed where the person pressed');
    assert.ok(!(await name.inputValue()).includes('z'), `nothing typed into the field left: ${await name.inputValue()}`);
    await page.locator('input#secret[st-focus]').waitFor();
  });

  // Keys, pastes and text that comes without keys (an input method's, or characters no key of the
  // keyboard makes), typed while the program has not yet taken a click, wait; the browser then types
  // them into their field: each sequence leaves the text and its selection as it does when nothing
  // waits, in a text area, a line field with its length limit and a password field.
  test('held keys edit their field as the browser does', async () => {
    const slow = await browser.context.newPage();
    await acknowledgements(slow);
    let toPage = null, holding = false;
    const heldBack = [];
    await slow.routeWebSocket(/\/ws$/, (ws) => {
      toPage = ws;
      ws.connectToServer().onMessage((m) => (holding ? heldBack.push(m) : ws.send(m)));
    });
    await slow.goto(demo.url);
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(demo.url).origin });
    await slow.locator('fdk-div[panel=p1]').click();
    const text = slow.locator('fdk-plaintext#text > textarea');
    await text.waitFor({ state: 'visible' });
    const name = slow.locator('input#name'), secret = slow.locator('input#secret');
    const state = (field) => field.evaluate((t) => [t.value, t.selectionStart, t.selectionEnd]);
    // The page has sent the text typed since its `from`th message, and the program has taken it all.
    const sentCount = () => slow.evaluate(() => window.fdkTestActions.sent.length);
    const settled = (from) => slow.evaluate((from) => {
      const seen = window.fdkTestActions, since = seen.sent.slice(from);
      return since.some((m) => m.a === 'type') && since.every((m) => seen.acked.has(`${m.c}:${m.n}`));
    }, from);
    const long = 'одна две три четыре пять шесть семь восемь девять десять одиннадцать двенадцать '.repeat(3);
    for (const [what, field, keys] of [
      ['words', text, ['Control+A', 'spare-01 host.name  two', 'Control+Backspace', 'Control+ArrowLeft', 'Control+ArrowLeft',
                       'Control+Delete', 'x', 'Control+ArrowRight', 'Shift+Control+ArrowLeft', 'Backspace', 'Home', 'Control+Delete']],
      ['words across signs', text, ['Control+A', 'host.name a.b 3,5 x_y', 'Control+ArrowLeft', 'Control+ArrowLeft', 'Control+Backspace',
                                    'End', 'Control+ArrowLeft', 'Control+ArrowLeft', 'Control+ArrowLeft', 'Control+Delete']],
      ['lines', text, ['Control+A', 'one', 'Enter', 'two three', 'Home', 'Shift+ArrowRight', 'Shift+ArrowRight', 'Delete', 'End',
                       'Shift+Home', 'Shift+ArrowRight', 'y', 'Control+Home', 'Delete', 'Control+End', 'Enter', 'z']],
      ['lines up and down', text, ['Control+A', 'aaa', 'Enter', 'bbb', 'Enter', 'ccc', 'ArrowUp', 'X', 'ArrowDown', 'ArrowDown',
                                   'Shift+ArrowUp', 'Shift+Control+ArrowUp', 'Y']],
      ['a wrapped line', text, ['Control+A', long, 'ArrowUp', 'Home', 'X', 'End', 'Y', 'ArrowUp', 'Shift+End', 'Z']],
      ['characters', text, ['Control+A', 'ab😀', 'Backspace', 'xe\u0301y', 'ArrowLeft', 'ArrowLeft', 'Z', 'ArrowRight', 'Backspace']],
      ['selections', text, ['Control+A', 'abcdef', 'ArrowLeft', 'Shift+ArrowLeft', 'Shift+ArrowLeft', 'Shift+ArrowRight', 'Shift+Home',
                            'ArrowRight', 'Shift+End', 'ArrowLeft', 'Control+A', 'Shift+ArrowLeft', 'q', 'Shift+ArrowLeft', 'ArrowRight']],
      ['pastes and text without keys', text, ['Control+A', 'Control+V', { ime: 'Склад 2' }, 'Home', 'Control+V', 'Shift+Insert']],
      ['a line field\'s limit', name, ['Control+A', 'Control+V', 'Control+ArrowLeft', { ime: 'ёж' }, 'Control+V']],
      ['a password\'s word keys', secret, ['Control+A', 'abc def', 'Control+Backspace', 'X', 'Control+ArrowLeft', 'Y',
                                           'Control+Delete', 'Z']],
    ]) {
      await slow.evaluate(() => navigator.clipboard.writeText('p\nq r'));
      let from = await sentCount();
      await field.click();
      await play(slow, keys);
      assert.ok(await waitUntil(() => settled(from)), `${what}: the program did not take the typing`);
      const typed = await state(field);
      // The program's answers held back: the keys typed after a click into the field wait for the
      // click on the result line before it.
      from = await sentCount();
      holding = true;
      await slow.locator('fdk-p#result').click();
      await field.click();
      await play(slow, keys);
      holding = false;
      for (const m of heldBack.splice(0)) toPage.send(m);
      assert.ok(await waitUntil(() => settled(from)), `${what}: the program did not take the held keys`);
      assert.deepEqual(await state(field), typed, what);
    }
    await slow.close();
  });

  // The person clicks into the text while keys typed after a Tab wait for its answer: those keys go to
  // the field the program moved to, and the browser's focus stays in the text, where the person
  // clicked, so what is typed next lands there.
  test('a click among keys held after a Tab keeps the focus where the person clicked', async () => {
    const { page: slow, hold, kinds, pass, answered } = await heldBackPage(browser.context, demo.url);
    await slow.locator('fdk-div[panel=p1]').click();
    const text = slow.locator('fdk-plaintext#text > textarea'), secret = slow.locator('input#secret');
    await text.waitFor({ state: 'visible' });
    await slow.locator('input#name').click();
    assert.ok(await answered(), 'the console did not answer the click');
    hold();
    await slow.keyboard.press('Tab');
    await play(slow, ['Control+A', 'ab']);
    await text.click();
    assert.ok(await waitUntil(() => kinds().includes('key')), `no Tab: ${kinds()}`);
    assert.ok(await answered(pass(kinds().indexOf('key') + 1)), 'the console did not answer the Tab');
    assert.ok(await text.evaluate((t) => t.getRootNode().activeElement === t), 'the browser\'s focus left the text');
    await play(slow, ['Control+A', 'cd']);
    pass();
    assert.ok(await answered(), 'the console did not answer the rest');
    assert.deepEqual([await secret.inputValue(), await text.inputValue()], ['ab', 'cd']);
    await slow.close();
  });

  // A Tab that itself waits for an earlier click moves the focus on when its turn comes: the keys typed
  // after it land in the field the program moves to, not in the field the Tab left.
  test('keys typed after a held Tab go where the Tab moves the focus', async () => {
    const { page: slow, hold, pass, answered } = await heldBackPage(browser.context, demo.url);
    const name = slow.locator('input#name'), secret = slow.locator('input#secret');
    await name.click();
    assert.ok(await answered(), 'the console did not answer the click');
    const named = await name.inputValue();
    hold();
    await slow.locator('fdk-p#result').click();
    await name.click();
    await play(slow, ['Tab', 'Control+A', 'xy']);
    pass();
    assert.ok(await waitUntil(async () => (await secret.inputValue()) === 'xy'), `the password field holds ${await secret.inputValue()}`);
    assert.equal(await name.inputValue(), named);
    await slow.locator('input#secret[st-focus]').waitFor();
    await slow.close();
  });

  test('a message box covers its owner and is answered in the page', async () => {
    await page.locator('fdk-button#ask').click();
    const dialog = page.locator('.dialog.box');
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /Вопрос[\s\S]*Сохранить изменения\?/);
    await page.locator('.panel.main.disabled').waitFor();
    await dialog.locator('button', { hasText: 'Да' }).click();
    await result().filter({ hasText: 'ответ да' }).waitFor();
    await dialog.waitFor({ state: 'detached' });
    await page.locator('.panel.main:not(.disabled)').waitFor();
    // Esc closes a box that has Cancel.
    await page.locator('fdk-button#ask').click();
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await result().filter({ hasText: 'ответ отмена' }).waitFor();
  });

  test('a file dialog browses the server\'s folders', async () => {
    writeFileSync(join(folder, 'notes.txt'), 'x');
    writeFileSync(join(folder, 'image.iso'), 'x');
    await page.locator('fdk-button#file').click();
    const dialog = page.locator('.dialog.file');
    await dialog.waitFor();
    await dialog.locator('.entry.dir').first().waitFor();
    await dialog.locator('input.folder').fill(folder);
    await dialog.locator('input.folder').press('Enter');
    await dialog.locator('.entry.file', { hasText: 'notes.txt' }).waitFor();
    assert.equal(await dialog.locator('.entry.file', { hasText: 'image.iso' }).count(), 0, 'the filter hides it');
    // A file that is not there is refused and the dialog stays.
    await dialog.locator('input.filename').fill('missing.txt');
    await dialog.locator('button', { hasText: 'Открыть' }).click();
    await dialog.locator('.error', { hasText: 'Файл не найден' }).waitFor();
    await dialog.locator('.entry.file', { hasText: 'notes.txt' }).dblclick();
    await result().filter({ hasText: `файл ${folder}/notes.txt` }).waitFor();
    await dialog.waitFor({ state: 'detached' });
  });

  test('a save dialog adds its extension and asks before overwriting', async () => {
    writeFileSync(join(folder, 'notes.txt'), 'x');
    await page.locator('fdk-button#save').click();
    const dialog = page.locator('.dialog.file');
    await dialog.waitFor();
    await dialog.locator('.entry.dir').first().waitFor();
    await dialog.locator('input.filename').fill(`${folder}/notes`);
    let asked = '';
    page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
    await dialog.locator('button', { hasText: 'Сохранить' }).click();
    await page.waitForFunction(() => true);
    await waitUntil(() => asked);
    assert.match(asked, /notes\.txt уже существует/);
    await dialog.waitFor(); // declined: the dialog stays
    page.once('dialog', (d) => d.accept());
    await dialog.locator('button', { hasText: 'Сохранить' }).click();
    await result().filter({ hasText: `сохранено ${folder}/notes.txt` }).waitFor();
    await dialog.waitFor({ state: 'detached' });
  });

  test('a modal window covers its owner, takes typing and closes', async () => {
    await page.locator('fdk-button#dialog').click();
    const panel = page.locator('.panel.modal', { hasText: 'Модальное окно' });
    await panel.waitFor();
    await page.locator('.panel.main.disabled').waitFor();
    // The owner takes no clicks meanwhile.
    assert.equal(await page.locator('fdk-option#t2[st-current]').count(), 0);
    await page.locator('fdk-option#t2').click({ force: true, timeout: 2000 }).catch(() => {});
    await typeInto(panel.locator('input#field'), 'готово');
    await panel.locator('fdk-button#ok').click();
    await result().filter({ hasText: 'окно OK готово' }).waitFor();
    await panel.waitFor({ state: 'detached' });
    assert.equal(await page.locator('fdk-option#t2[st-current]').count(), 0);
  });

  test('a wait dialog shows its text and its close box ends it', async () => {
    await page.locator('fdk-button#wait').click();
    const panel = page.locator('.panel', { hasText: 'Подождите, идёт работа' });
    await panel.waitFor();
    await panel.locator('.close').click();
    await result().filter({ hasText: 'ожидание окончено' }).waitFor();
  });

  test('a native window\'s painted lines are drawn as text', async () => {
    const log = page.locator('fdk-widget#log .paint');
    await log.locator('div', { hasText: 'строка журнала 3' }).waitFor();
    await page.locator('fdk-button#more').click();
    await log.locator('div', { hasText: 'строка журнала 4' }).waitFor();
  });

  test('an entry dragged from one list onto another is copied there by the engine', async () => {
    await page.locator('fdk-ul#sources > fdk-li#template').dragTo(page.locator('fdk-ul#targets > fdk-li#sourcetemplate'));
    await page.locator('fdk-ul#targets > fdk-li#template').waitFor();
    assert.equal(await page.locator('fdk-ul#sources > fdk-li#template').count(), 1, 'a copy leaves the source');
    assert.equal(await page.locator('fdk-ul#targets > fdk-li').count(), 2);
  });

  test('a link is handed to the program, which hands an http link back to the person', async () => {
    await page.locator('fdk-a[href]').click();
    const notice = page.locator('.notice a[href="https://example.org/help"]');
    await notice.waitFor();
    assert.equal(await notice.getAttribute('rel'), 'noopener noreferrer');
    assert.equal(new URL(page.url()).origin, new URL(demo.url).origin, 'the page did not navigate');
  });

  test('after a lost connection the page reconnects and shows the state as it is', async () => {
    const page2 = await browser.context.newPage();
    let server = null;
    let connections = 0;
    await page2.routeWebSocket(/\/ws$/, (ws) => {
      connections++;
      server = ws.connectToServer();
    });
    await page2.goto(demo.url);
    await page2.locator('fdk-option#t1').waitFor();
    await server.close();
    await page2.locator('#status.lost, #status.connecting').waitFor();
    // Meanwhile the program moves on.
    await page.locator('fdk-option#t3').click();
    await page2.locator('#status.connected').waitFor();
    await page2.locator('fdk-option#t3[st-current]').waitFor();
    assert.ok(connections >= 2);
    await page2.close();
  });

  test('a console that stops answering is said not to answer, and connected again once it answers', async () => {
    const status = page.locator('#status');
    // As Ctrl+Z in the console's terminal: its connection stays open and nothing answers, not even the
    // page's pings while the person does nothing.
    demo.child.kill('SIGSTOP');
    try {
      await page.locator('#status.silent').waitFor({ timeout: 90000 });
      assert.equal(await status.innerText(), 'Консоль не отвечает');
      if (process.env.FDK_SCREENSHOTS) await page.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/view-not-answering.png` });
      await page.locator('fdk-option#t2').click();
    } finally {
      demo.child.kill('SIGCONT');
    }
    await page.locator('#status.connected').waitFor();
    assert.equal(await status.innerText(), 'Подключено');
    // The click made meanwhile reaches the console once it goes on.
    await result().filter({ hasText: 'выбран 00:11:22:33:44:02' }).waitFor();
  });

  test('requests with another Host, and a WebSocket of another origin or without the token, are refused', async () => {
    const port = new URL(demo.url).port;
    const token = new URL(demo.url).searchParams.get('token');
    const host = { Host: new URL(demo.url).host };
    const ws = { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' };
    const withToken = { 'Sec-WebSocket-Protocol': pageProtocols(token) };
    assert.equal(await rawRequest(demo.url, { headers: host }), 200, 'the page\'s files need no token');
    assert.equal(await rawRequest(demo.url, { headers: { Host: `rebound.example:${port}` } }), 403, 'another host');
    assert.equal(await rawRequest(demo.url, { path: '/ws', headers: { ...host, ...ws, ...withToken, Origin: 'http://attacker.example' } }), 403, 'another origin');
    assert.equal(await rawRequest(demo.url, { path: '/ws', headers: { ...host, ...ws, ...withToken, Origin: new URL(demo.url).origin } }), 101);
    // A page of another origin in the same browser cannot open the socket, even with the token.
    const other = await browser.context.newPage();
    await other.goto('about:blank');
    const opened = await other.evaluate((u) => new Promise((resolve) => {
      const s = new WebSocket(u.url, u.protocols);
      s.onopen = () => resolve(true);
      s.onerror = () => resolve(false);
    }), { url: `ws://${host.Host}/ws`, protocols: pageProtocols(token).split(', ') });
    assert.equal(opened, false);
    await other.close();
  });
});

describe('two views on different ports in one browser', () => {
  let first, second, browser;
  before(async () => {
    first = await startProgram(`${build}/fdk_view_demo`, []);
    second = await startProgram(`${build}/fdk_view_demo`, []);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await first?.stop();
    await second?.stop();
  });

  test('each page keeps its own token over a reload; a page without one says what to open', async () => {
    const a = await browser.context.newPage();
    await a.goto(first.url);
    await a.locator('fdk-option#t1').waitFor();
    const b = await browser.context.newPage();
    await b.goto(second.url);
    await b.locator('fdk-option#t1').waitFor();
    // The first view still takes its page's input, and its page loads again without the token in its address.
    await a.locator('fdk-option#t2').click();
    await a.locator('fdk-p#result', { hasText: 'выбран 00:11:22:33:44:02' }).waitFor();
    await a.reload();
    await a.locator('fdk-option#t2[st-current]').waitFor();
    await b.locator('fdk-option#t3').click();
    await b.locator('fdk-p#result', { hasText: 'выбран 00:11:22:33:44:03' }).waitFor();

    // A new tab without the token says what to open, and opens no connection.
    const port = new URL(first.url).port;
    const c = await browser.context.newPage();
    await c.goto(new URL('/', first.url).href);
    const refused = c.locator('#refused');
    await refused.waitFor();
    const text = await refused.innerText();
    assert.match(text, /Откройте адрес, который консоль напечатала при запуске/);
    assert.ok(text.includes(`http://….localhost:${port}/?token=…`), text);
    if (process.env.FDK_SCREENSHOTS) await c.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/view-refused.png` });
    await c.close();

    // A token this console never issued is refused as no access: nothing was restarted.
    const d = await browser.context.newPage();
    const wrong = new URL(first.url);
    wrong.searchParams.set('token', 'f'.repeat(32));
    await d.goto(wrong.href);
    await d.locator('#refused').waitFor();
    assert.match(await d.locator('#refused').innerText(), /^Нет доступа к консоли Fleetdesk/);
    assert.equal(await d.locator('#status').innerText(), 'Нет доступа');
    await d.close();
  });
});
