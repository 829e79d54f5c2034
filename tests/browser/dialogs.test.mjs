// The console's dialogs in a browser: opened where the main window's page opens them, filled in and
// confirmed in the page, with what they write checked on disk; Esc and Cancel write nothing.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { configFileBytes, consoleInBrowser, focusedId, heldBackPage, play, settledBox, typeInto, waitUntil } from './browser.mjs';

const build = resolve(process.env.FDK_BUILD_DIR || '../../build/test');
const source = resolve('../..');
const OK = 'ОК'; // the view's caption, in Cyrillic letters
const LAB = '00:1A:2B:3C:4D:06';

// A configuration file's text without its byte order mark.
const configText = (file) => readFileSync(file).subarray(2).toString('utf16le');

describe('the dialogs in a browser', { skip: !existsSync(`${build}/fdk`) && 'no fdk in this build' }, () => {
  let root, page, close, fdk;
  const data = () => join(root, 'data');
  const folder = (mac) => join(data(), 'terminals', mac.replaceAll(':', '.'));
  const config = (mac) => join(folder(mac), 'config.fdk');

  // One terminal whose options all fit the installed version, so that its editor opens at once.
  before(async () => ({ root, page, close, fdk } = await consoleInBrowser(build, source, 'dialogs', (r) => {
    root = r;
    writeFileSync(config(LAB), configFileBytes('resolution=1280x1024\r\nbanner=Лаборатория\r\n'));
  })));
  after(async () => close?.());
  // A test that failed leaves nothing open for the next: its other pages are closed, and through the
  // console, the topmost box is answered with Cancel or No (or its last button), a file dialog
  // cancelled and a window closed by its close box, one after another, until the main window takes
  // the person's input again.
  afterEach(async () => {
    for (const other of page.context().pages()) if (other !== page) await other.close();
    const open = page.locator('.dialog.box, .dialog.file, .panel.modal');
    const ways = ['button[data-answer="2"]', 'button[data-answer="7"]', '.buttons button:last-child'];
    for (let left = 20; left > 0 && (await open.count()); --left) {
      const top = await open.last().elementHandle();
      let button = await top.evaluate((e) => e.classList.contains('panel')) ? await top.$(':scope > .titlebar .close') : null;
      for (const way of ways) if (!button) button = await top.$(way);
      await button?.click({ timeout: 5000 }).catch(() => {});
      await waitUntil(() => top.evaluate((e) => !e.isConnected), 10000);
    }
    await page.locator('.panel.main:not(.disabled)').waitFor();
  });

  const entry = (mac) => page.locator(`fdk-widget#terminals_widget > fdk-option[tlgid="${mac}"]`);
  const box = () => page.locator('.dialog.box');
  const modal = (title) => page.locator('.panel.modal', { hasText: title });
  // Answers the box on screen; the next box may follow it at once.
  const answer = async (pattern, button) => {
    await box().waitFor();
    const id = await box().getAttribute('data-id');
    const shown = page.locator(`.dialog.box[data-id="${id}"]`);
    assert.match(await shown.innerText(), pattern);
    await shown.locator('button', { hasText: button }).click();
    await shown.waitFor({ state: 'detached' });
  };
  const opened = async (dialog) => {
    await dialog.waitFor();
    await page.locator('.panel.main.disabled').waitFor();
  };
  const closed = async (dialog) => {
    await dialog.waitFor({ state: 'detached' });
    await page.locator('.panel.main:not(.disabled)').waitFor();
  };
  const until = async (check, what) => assert.ok(await waitUntil(check), what);
  const type = (scope, id, text) => typeInto(scope.locator(`input#${id}`), text);
  const select = async (mac) => {
    await entry(mac).click();
    await page.locator(`fdk-div#main_tabs[tlgid="${mac}"]`).waitFor();
  };
  const showTab = async (panel) => {
    await page.locator(`fdk-div#main_tabs fdk-div[panel=${panel}]`).click();
    await page.locator(`fdk-div#main_tabs fdk-div[panel=${panel}][st-current]`).waitFor();
  };

  test('the options editor opens on a parameter; Esc keeps the file, Save and Close write the change', async () => {
    await select(LAB);
    const before = readFileSync(config(LAB));
    const dialog = modal(`Параметры конфигурационного файла ${LAB}`);
    const resolution = dialog.locator('fdk-select#value');
    const chooseResolution = async () => {
      await opened(dialog);
      assert.equal(await resolution.locator('fdk-caption').innerText(), '1280x1024');
      await resolution.click();
      await resolution.locator('fdk-option[value="1920x1080"]').click();
      await dialog.locator('fdk-button#options_apply:not([st-disabled])').waitFor();
    };
    const row = page.locator('fdk-widget#terminals_templates_options > fdk-option#resolution');
    await row.dblclick();
    await chooseResolution();
    await page.keyboard.press('Escape');
    await closed(dialog);
    assert.deepEqual(readFileSync(config(LAB)), before, 'Esc writes nothing');

    await row.dblclick();
    await chooseResolution();
    await dialog.locator('fdk-button#options_apply').click();
    await dialog.locator('fdk-button#options_apply[st-disabled]').waitFor();
    await dialog.locator('fdk-button#options_cancel').click();
    await closed(dialog);
    await until(() => configText(config(LAB)).includes('resolution=1920x1080'), 'the change is saved');
    assert.match(configText(config(LAB)), /banner=Лаборатория/);
    await page.locator('fdk-widget#terminals_templates_options > fdk-option#resolution',
                       { hasText: 'resolution=1920x1080' }).waitFor();
  });

  test('a value the file cannot hold is refused where it is typed, naming the character', async () => {
    await select(LAB);
    const before = readFileSync(config(LAB));
    const dialog = modal(`Параметры конфигурационного файла ${LAB}`);
    await page.locator('fdk-widget#terminals_templates_options > fdk-option#banner').dblclick();
    await opened(dialog);
    const banner = dialog.locator('fdk-div#option_editor input');
    assert.equal(await banner.inputValue(), 'Лаборатория');
    await typeInto(banner, 'Лаб#1');
    await dialog.locator('fdk-td', { hasText: 'resolution' }).click();
    await answer(/символ «#»/, OK);
    // The refused value stays in its field, the editor open.
    assert.equal(await banner.inputValue(), 'Лаб#1');
    await dialog.locator('fdk-button#options_cancel').click();
    await answer(/символ «#»/, OK);
    await page.keyboard.press('Escape');
    await closed(dialog);
    assert.deepEqual(readFileSync(config(LAB)), before);
  });

  test('the DHCP options editor saves a server-wide option into its file', async () => {
    await select(LAB);
    await showTab('panel-dhcp');
    const dialog = modal('DHCP параметры по умолчанию');
    await page.locator('fdk-button#dhcp_default').click();
    await opened(dialog);
    await dialog.locator('fdk-tr[num="26"] fdk-span').click();
    await dialog.locator('fdk-button[type=checkbox][num="26"]').click();
    const mtu = dialog.locator('input#u16_editValue');
    await typeInto(mtu, '1400');
    await dialog.locator('fdk-button#options_apply:not([st-disabled])').click();
    const dhcp = join(data(), 'dhcp');
    // The console writes a temporary file beside it first and renames it: only the option's own name counts.
    const file = () => readdirSync(dhcp).find((name) => /^026\.[a-z0-9]+$/.test(name));
    await until(() => file() && readFileSync(join(dhcp, file()), 'latin1') === '1400', 'option 26 is written');
    // Saved, the page is built again: its new buttons take the next click.
    await dialog.locator('fdk-button#options_apply[st-disabled]').waitFor();
    await dialog.locator('fdk-button#options_cancel').click();
    await closed(dialog);
  });

  test('the change-IP dialog refuses a taken and a malformed address, Esc keeps the file', async () => {
    await select(LAB);
    await showTab('panel-dhcp');
    const ip = join(folder(LAB), 'ip');
    const dialog = modal('Изменить IP терминала');
    const field = dialog.locator('input#terminal_ip');
    await page.locator('fdk-button#dhcp_ip').click();
    await opened(dialog);
    assert.equal(await field.inputValue(), '10.77.0.16');
    await typeInto(field, '10.77.0.11');
    await dialog.locator('fdk-button#terminalIP_save').click();
    await answer(/Найден терминал с совпадающим IP/, OK);
    await typeInto(field, '10.77.0.300');
    await dialog.locator('fdk-button#terminalIP_save').click();
    await answer(/Указан неверный IP/, OK);
    await page.keyboard.press('Escape');
    await closed(dialog);
    assert.equal(readFileSync(ip, 'latin1'), '10.77.0.16');

    await page.locator('fdk-button#dhcp_ip').click();
    await opened(dialog);
    await typeInto(field, '10.77.0.26');
    await dialog.locator('fdk-button#terminalIP_save').click();
    // The console's own namespace has no interface in that subnet: it asks, then offers the restart.
    await answer(/не соответствует ни одному интерфейсу/, 'Да');
    await answer(/Перегрузить терминал сейчас\?/, 'Нет');
    await closed(dialog);
    assert.equal(readFileSync(ip, 'latin1'), '10.77.0.26');
    await entry(LAB).filter({ hasText: '10.77.0.26' }).waitFor();
  });

  test('the copy-configuration dialog: Cancel copies nothing, OK replaces the target file', async () => {
    const target = '00:1A:2B:3C:4D:01';
    const before = readFileSync(config(target));
    const resolution = configText(config(LAB)).match(/resolution=\S+/)[0];
    const dialog = modal('Выберите терминал');
    const open = async () => {
      await entry(LAB).click({ button: 'right' });
      await page.locator('fdk-li#terminal_copyto').click();
      await opened(dialog);
      await dialog.locator(`fdk-tr[tlgid="${target}"]`).click();
      await dialog.locator(`fdk-tr[tlgid="${target}"][st-current]`).waitFor();
    };
    await open();
    await dialog.locator('fdk-button#copyto_cancel').click();
    await closed(dialog);
    assert.deepEqual(readFileSync(config(target)), before, 'Cancel writes nothing');

    await open();
    await dialog.locator('fdk-button#copyto_ok').click();
    await answer(/непустой конфигурационный файл[\s\S]*00:1A:2B:3C:4D:06\?/, OK);
    await closed(dialog);
    const copied = configText(config(target));
    assert.ok(copied.includes(resolution), `${resolution} in ${copied}`);
    assert.match(copied, /banner=Лаборатория/);
    assert.doesNotMatch(copied, /keyboard/);
    await page.locator(`fdk-option[tlgid="${target}"][st-current]`).waitFor();
  });

  // A person who clicks into a field and types at once, field after field, faster than the console
  // answers: every value reaches the program, none lands in the field left a moment before.
  test('typing into one field after another at full speed loses nothing', async () => {
    const dialog = modal('Добавить терминал');
    for (let round = 0; round < 6; ++round) {
      const mac = `00:1A:2B:3C:5D:${String(round).padStart(2, '0')}`;
      const ip = `10.77.0.${60 + round}`;
      await page.locator('fdk-button#add_terminal').click();
      await opened(dialog);
      await dialog.locator('fdk-div#addTerminal_clear').click();
      for (const [id, text] of [['MACValue', mac], ['IPValue', ip], ['hostValue', `fast-${round}`]]) {
        await dialog.locator(`input#${id}`).click();
        await page.keyboard.type(text);
      }
      await dialog.locator('fdk-div#addTerminal_ok').click();
      const fields = `MAC: ${mac}\\s+IP: ${ip.replaceAll('.', '\\.')}\\s+Host: fast-${round}\\s`;
      await answer(new RegExp(fields), 'Нет');
      await closed(dialog);
    }
  });

  // The console's answers held back while the person clears the fields, types into each and clicks
  // Save: the click waits behind the typed keys, so the program reads every field filled in.
  test('a click made while typed keys wait for the console reaches it after their text', async () => {
    const slow = await page.context().newPage();
    let toPage = null, holding = false;
    const heldBack = [];
    await slow.routeWebSocket(/\/ws$/, (ws) => {
      toPage = ws;
      ws.connectToServer().onMessage((m) => (holding ? heldBack.push(m) : ws.send(m)));
    });
    await slow.goto(fdk.url);
    const dialog = slow.locator('.panel.modal', { hasText: 'Добавить терминал' });
    await slow.locator('fdk-button#add_terminal').click();
    await dialog.waitFor();
    await slow.locator('.panel.main.disabled').waitFor();
    // The panel comes with the list of windows, its elements with the dialog's document after it: both
    // are in the page before the console's messages are held.
    for (const id of ['fdk-div#addTerminal_clear', 'input#MACValue', 'input#IPValue', 'input#hostValue', 'fdk-div#addTerminal_ok'])
      await dialog.locator(id).waitFor();
    holding = true;
    await dialog.locator('fdk-div#addTerminal_clear').click();
    for (const [id, text] of [['MACValue', '00:1A:2B:3C:6D:01'], ['IPValue', '10.77.0.90'], ['hostValue', 'held-keys']]) {
      await dialog.locator(`input#${id}`).click();
      await slow.keyboard.type(text);
    }
    await dialog.locator('fdk-div#addTerminal_ok').click();
    holding = false;
    for (const m of heldBack.splice(0)) toPage.send(m);
    await answer(/MAC: 00:1A:2B:3C:6D:01\s+IP: 10\.77\.0\.90\s+Host: held-keys\s/, 'Нет');
    await closed(modal('Добавить терминал'));
    await slow.close();
  });

  // A page of its own, whose messages can be held back (`heldBackPage`), with the add-terminal dialog open.
  const addTerminalHeldBack = async () => {
    const held = await heldBackPage(page.context(), fdk.url);
    const dialog = held.page.locator('.panel.modal', { hasText: 'Добавить терминал' });
    const field = (id) => dialog.locator(`input#${id}`);
    await held.page.locator('fdk-button#add_terminal').click();
    for (const id of ['MACValue', 'IPValue', 'hostValue', 'commentValue']) await field(id).waitFor();
    return { ...held, slow: held.page, dialog, field };
  };

  // A Tab goes to the console, which moves its focus to the next field, and the person types on at
  // once. Something else the page sent after the Tab stays unanswered across the Tab's answer: the
  // page's own ping, or the person's press on the dialog's title bar. Every key, paste and text without
  // keys that came after the Tab, those that waited for its answer and those typed once it came, lands
  // in order in the field the console moved to, Ctrl+A and Backspace doing what they do there. The
  // page's ping does not keep the browser's focus from that field meanwhile.
  for (const [round, [what, unanswered, meanwhile]] of [
    ['the page\'s ping', 'ping', async () => {}],
    ['a press on the dialog\'s title bar', 'move', async (slow, dialog) => {
      const bar = await settledBox(dialog.locator('.titlebar .title'));
      await slow.mouse.click(bar.x + 20, bar.y + bar.height / 2);
    }],
  ].entries()) {
    test(`keys typed right after a Tab land in the next field while ${what} is unanswered`, async () => {
      const { slow, dialog, field, hold, kinds, pass, answered } = await addTerminalHeldBack();
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(fdk.url).origin });
      const mac = `00:1A:2B:3C:7D:0${round}`;
      await field('MACValue').click();
      await play(slow, ['Control+A', mac]);

      // `before` is typed before the console has the Tab, `after` once the page has its answer.
      const tabAndType = async (to, before, after, value) => {
        hold();
        await slow.keyboard.press('Tab');
        await play(slow, before);
        await meanwhile(slow, dialog);
        assert.ok(await waitUntil(() => kinds().lastIndexOf(unanswered) > kinds().indexOf('key') && kinds().includes('key')),
                  `no ${unanswered} after the Tab: ${kinds()}`);
        assert.ok(await answered(pass(kinds().indexOf('key') + 1)), 'the console did not answer the Tab');
        if (unanswered === 'ping' && !before.length)
          assert.ok(await waitUntil(async () => (await focusedId(slow)) === to), `the browser's focus is on ${await focusedId(slow)}`);
        await play(slow, after);
        assert.equal(await field(to).inputValue(), value, `the ${to} field`);
        pass();
        assert.ok(await answered(), 'the console did not answer the rest');
        await dialog.locator(`input#${to}[st-focus]`).waitFor();
        assert.ok(await waitUntil(async () => (await focusedId(slow)) === to), `the browser's focus is on ${await focusedId(slow)}`);
      };
      await tabAndType('IPValue', [], ['Control+A', '10.77.0.53'], '10.77.0.53');
      await tabAndType('hostValue', ['Control+A', 'spa'], ['re-0x', 'Backspace', '1'], 'spare-01');
      await slow.evaluate(() => navigator.clipboard.writeText('Склад'));
      await tabAndType('commentValue', ['Control+A', 'Control+V', { ime: ' у окна' }], [' 2'], 'Склад у окна 2');
      assert.equal(await field('MACValue').inputValue(), mac);
      if (process.env.FDK_SCREENSHOTS) await dialog.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/dialog-add-terminal-tab.png` });
      await dialog.locator('fdk-div#addTerminal_ok').click();
      await answer(new RegExp(`MAC: ${mac}\\s+IP: 10\\.77\\.0\\.53\\s+Host: spare-01\\s[\\s\\S]*Comment: Склад у окна 2\\s`), 'Нет');
      await closed(modal('Добавить терминал'));
      await slow.close();
    });
  }

  // Text committed without keys (here a character at a time, as an on-screen keyboard does) right after
  // a Tab out of a field whose text the console has just changed (its filter dropped the space): the
  // browser's selection stays in the field left, and the shorter text puts the browser's caret, moved on
  // by what was committed, inside it. All of the text and the key after it land in the next field.
  test('text committed right after a Tab out of a field the console changed lands in the next field', async () => {
    const { slow, dialog, field, hold, kinds, pass, answered } = await addTerminalHeldBack();
    await dialog.locator('fdk-div#addTerminal_clear').click();
    await until(async () => (await field('commentValue').inputValue()) === '', 'the fields are cleared');
    await field('hostValue').click();
    hold();
    await slow.keyboard.type('a b');
    await slow.keyboard.press('Tab');
    assert.ok(await answered(pass(kinds().indexOf('key'))), 'the console did not answer the typing');
    assert.equal(await field('hostValue').inputValue(), 'ab');
    await slow.keyboard.type('Склад');
    pass();
    assert.ok(await answered(), 'the console did not answer the Tab');
    await slow.keyboard.type(' 2');
    assert.equal(await field('commentValue').inputValue(), 'Склад 2');
    assert.equal(await field('hostValue').inputValue(), 'ab');
    assert.equal(await focusedId(slow), 'commentValue');
    if (process.env.FDK_SCREENSHOTS) await dialog.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/dialog-add-terminal-committed.png` });
    await slow.keyboard.press('Escape');
    await closed(modal('Добавить терминал'));
    await slow.close();
  });

  // A field's length counts what its filter keeps: typed at a normal pace or at full speed, a text with
  // characters the console drops fills the field with the others as when typed slowly. The Cyrillic
  // letters come without keys, the Latin ones with them.
  for (const [id, typed, kept] of [
    ['hostValue', 'host name with spaces', 'hostnamewithspac'],
    ['commentValue', 'Склад №2, стойка 12/3 (у окна), полка 4, второй ряд, коробка 7 - запасные',
     'Склад 2 стойка 123 у окна полка 4 второй ряд коробка 7 - запасны'],
  ]) {
    test(`the ${id} field fills up with what its filter keeps, typed at a normal pace or at once`, async () => {
      const dialog = modal('Добавить терминал');
      const field = dialog.locator(`input#${id}`);
      for (const delay of [60, 0]) {
        await page.locator('fdk-button#add_terminal').click();
        await opened(dialog);
        await dialog.locator('fdk-div#addTerminal_clear').click();
        await until(async () => (await field.inputValue()) === '', 'the fields are cleared');
        await field.click();
        await page.keyboard.type(typed, { delay });
        await until(async () => (await field.inputValue()) === kept, `typed ${delay} ms apart, the field shows ${await field.inputValue()}`);
        if (process.env.FDK_SCREENSHOTS) await dialog.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/dialog-add-terminal-${id}-${delay}.png` });
        await page.keyboard.press('Escape');
        await closed(dialog);
      }
    });
  }

  // A paste, or text committed in one go (as input methods and on-screen keyboards commit it), longer
  // than the field's room: the field holds what its filter keeps, up to its length, as when the text is
  // typed, and the console holds the same.
  test('a paste or text committed in one go longer than a field\'s room fills it with what its filter keeps', async () => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(fdk.url).origin });
    const dialog = modal('Добавить терминал');
    for (const [id, text, kept] of [
      ['hostValue', 'abc def ghi jkl mno pqr', 'abcdefghijklmnop'],
      ['hostValue', '0123456789 abcdefghij', '0123456789abcdef'],
      ['hostValue', 'host name with spaces', 'hostnamewithspac'],
      ['IPValue', '10.77.0.70 xyz 1234', '10.77.0.701234'],
      ['commentValue', 'Склад, ряд 5, стеллаж 123, полка 3, кладовщица Иванова, тел. 22-33 доб. 4455',
       'Склад ряд 5 стеллаж 123 полка 3 кладовщица Иванова тел. 22-33 до'],
    ]) {
      for (const way of ['pasted', 'inserted']) {
        const what = `${text} ${way} into ${id}`;
        const field = dialog.locator(`input#${id}`);
        await page.locator('fdk-button#add_terminal').click();
        await opened(dialog);
        await dialog.locator('fdk-div#addTerminal_clear').click();
        await until(async () => (await field.inputValue()) === '', 'the fields are cleared');
        // A terminal the console would add needs a MAC.
        await dialog.locator('input#MACValue').click();
        await page.keyboard.type('00:1A:2B:3C:8D:01');
        await field.click();
        if (way === 'pasted') {
          await page.evaluate((t) => navigator.clipboard.writeText(t), text);
          await page.keyboard.press('Control+V');
        } else {
          await page.keyboard.insertText(text);
        }
        await until(async () => (await field.inputValue()) === kept, `${what}: the field shows ${await field.inputValue()}`);
        // The console reads the fields once it has taken the text: the field shows what it holds.
        await dialog.locator('fdk-div#addTerminal_ok').click();
        await box().waitFor();
        assert.equal(await field.inputValue(), kept, what);
        if (id === 'IPValue') {
          await answer(/Неверный формат поля IP/, OK);
          await page.keyboard.press('Escape');
        } else {
          await answer(id === 'hostValue' ? new RegExp(`Host: ${kept}\\s`) : /Создать терминал/, 'Нет');
        }
        await closed(dialog);
      }
    }
  });

  // Text dragged from one field and dropped before the text of another longer than its room: it lands
  // where it was dropped, as much of what the filter keeps as the room takes.
  test('text dropped into a field lands where it is dropped, filtered and up to the field\'s room', async () => {
    const dialog = modal('Добавить терминал');
    const host = dialog.locator('input#hostValue'), comment = dialog.locator('input#commentValue');
    await page.locator('fdk-button#add_terminal').click();
    await opened(dialog);
    await dialog.locator('fdk-div#addTerminal_clear').click();
    await until(async () => (await host.inputValue()) === '', 'the fields are cleared');
    await host.click();
    await page.keyboard.type('XY');
    await comment.click();
    await page.keyboard.type('abc def ghi jkl mno pqr');
    await comment.evaluate((f) => f.select());
    await comment.dragTo(host, { targetPosition: { x: 2, y: 5 } });
    await until(async () => (await host.inputValue()) === 'abcdefghijklmnXY', `the field shows ${await host.inputValue()}`);
    await page.keyboard.press('Escape');
    await closed(dialog);
  });

  // A key the field's filter refuses, typed over a selection, leaves the field as it was, its selection
  // included, in the page and in the console.
  test('a refused key typed over a selection leaves the field and its selection', async () => {
    const { slow, dialog, field, acks } = await addTerminalHeldBack();
    const state = (id) => field(id).evaluate((f) => [f.value, f.selectionStart, f.selectionEnd]);
    await dialog.locator('fdk-div#addTerminal_clear').click();
    await until(async () => (await field('hostValue').inputValue()) === '', 'the fields are cleared');
    for (const [id, text, [from, to]] of [['MACValue', '00:1A:2B:3C:9D:01', [13, 15]], ['IPValue', '10.77.0.79', [6, 8]]]) {
      await field(id).click();
      await slow.keyboard.press('Control+A');
      await acks.taken('type', () => slow.keyboard.type(text));
      await field(id).evaluate((f, [from, to]) => f.setSelectionRange(from, to), [from, to]);
      await acks.taken('type', () => slow.keyboard.type('Z'));
      assert.deepEqual(await state(id), [text, from, to], id);
      if (process.env.FDK_SCREENSHOTS) await dialog.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/dialog-add-terminal-refused-${id}.png` });
    }
    await dialog.locator('fdk-div#addTerminal_ok').click();
    const box = slow.locator('.dialog.box');
    await box.waitFor();
    assert.match(await box.innerText(), /MAC: 00:1A:2B:3C:9D:01\s+IP: 10\.77\.0\.79\s/);
    await box.locator('button', { hasText: 'Нет' }).click();
    await closed(modal('Добавить терминал'));
    await slow.close();
  });

  // The console takes only digits and points into an address: letters typed after an address it has
  // taken leave the field as soon as the console has the text, so the field shows what will be saved.
  test('letters the console does not take leave the field at once', async () => {
    const { slow, field, acks } = await addTerminalHeldBack();
    await field('IPValue').click();
    await slow.keyboard.press('Control+A');
    await acks.taken('type', () => slow.keyboard.type('10.77.0.70'));
    await slow.keyboard.type('xy');
    await until(async () => (await field('IPValue').inputValue()) === '10.77.0.70', `the field shows ${await field('IPValue').inputValue()}`);
    await slow.keyboard.press('Escape');
    await closed(modal('Добавить терминал'));
    await slow.close();
  });

  // The console's echo of a text comes before its acknowledgement. Where the person typed on and the page
  // sent the field again before that acknowledgement came, the echo is of an older text than the field
  // shows: it is not put back, and nothing typed meanwhile is lost.
  test('an echo older than the text sent last is not put back at its acknowledgement', async () => {
    const { slow, dialog, field, acks, hold, kinds, pass, answered } = await addTerminalHeldBack();
    const ip = field('IPValue');
    const typeSent = (count) => until(() => kinds().filter((k) => k === 'type').length === count,
                                      `${count} texts sent: ${kinds()}`);
    await ip.click();
    await slow.keyboard.press('Control+A');
    await acks.taken('type', () => slow.keyboard.type('10.77.0.7'));
    // A loaded machine may have sent the address in more than one text: all of them taken.
    assert.ok(await answered(), 'the console did not answer the address');
    hold();
    // The console drops the letter: its echo of this text is 10.77.0.7.
    await slow.keyboard.type('x');
    await typeSent(1);
    await slow.keyboard.type('5');
    await typeSent(2);
    assert.ok(await answered(pass(kinds().indexOf('type') + 1)), 'the console did not answer the first text');
    assert.equal(await ip.inputValue(), '10.77.0.7x5', 'the field once the first text was answered');
    if (process.env.FDK_SCREENSHOTS) await dialog.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/dialog-add-terminal-older-echo.png` });
    await slow.keyboard.type('6');
    pass();
    await until(async () => (await ip.inputValue()) === '10.77.0.756', `the field shows ${await ip.inputValue()}`);
    await slow.keyboard.press('Escape');
    await closed(modal('Добавить терминал'));
    await slow.close();
  });

  test('a terminal is added through the add-terminal dialog; Esc adds none', async () => {
    await select('00:1A:2B:3C:4D:01');
    const dialog = modal('Добавить терминал');
    const fillIn = async (mac) => {
      await page.locator('fdk-button#add_terminal').click();
      await opened(dialog);
      await dialog.locator('fdk-div#addTerminal_clear').click();
      await until(async () => (await dialog.locator('input#MACValue').inputValue()) === '', 'the fields are cleared');
      await type(dialog, 'MACValue', mac);
      await type(dialog, 'IPValue', '10.77.0.40');
      await type(dialog, 'hostValue', 'added-in-browser');
    };
    await fillIn('00:1A:2B:3C:4D:0B');
    await page.keyboard.press('Escape');
    await closed(dialog);
    assert.ok(!existsSync(folder('00:1A:2B:3C:4D:0B')), 'Esc adds no terminal');

    await fillIn('00:1A:2B:3C:4D:0A');
    await dialog.locator('fdk-div#addTerminal_ok').click();
    await answer(/Создать терминал с параметрами:[\s\S]*MAC: 00:1A:2B:3C:4D:0A[\s\S]*IP: 10.77.0.40/, 'Да');
    await closed(dialog);
    await entry('00:1A:2B:3C:4D:0A').waitFor();
    assert.equal(readFileSync(join(folder('00:1A:2B:3C:4D:0A'), 'ip'), 'latin1'), '10.77.0.40');
    assert.equal(readFileSync(join(folder('00:1A:2B:3C:4D:0A'), 'host'), 'latin1'), 'added-in-browser');
    assert.equal(await entry('00:1A:2B:3C:4D:0B').count(), 0);
  });
});
