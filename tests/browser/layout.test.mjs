// The pages' layout in a browser, measured: the main page keeps its mode buttons, its list's buttons and
// its tabs in the window at 1280×800 and 1920×1080 and scrolls the list inside itself; the list shows
// every column of its entries without a sideways scroll, keeps the entry the keys make current in view
// and keeps its column's width whatever the search shows; a drop-down's arrow stands beside its caption;
// the dialogs open around the window's centre and reopen where they were dragged; the wizard's buttons
// stay at its right edge when its file dialog is cancelled; a boot service's log fills its page and
// draws each character in the cell the console gives it; the groups page's row buttons are icons a mouse
// can hit; a password field and its view button share one focus ring; the video tab shows its fields and
// nothing run together; a double click selects no text of the page; the CD image page fits its page;
// the DHCP options grid needs no sideways scroll; fields stand in columns beside their captions and keep
// a gap from them; drop-downs stand in line with the buttons beside them; an open menu's holder draws
// nothing; a dialog's panel is its window's outer size, so no empty band is left under its content; the
// DHCP tab's option list is as tall as its rows; a log's scrollbar fills its column, its thumb shows the
// lines shown, and its drag, the wheel over the log or over it and a click in its trough scroll it; a
// context menu's submenu opens only on pointing at or clicking its item; the ignore list's empty list
// keeps its box.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chooseTerminal, endRun, installDemo, launchBrowser, makeHttpServiceLog, settled, settledBox, showTab,
  startConsole, waitUntil } from './browser.mjs';

const build = resolve(process.env.FDK_BUILD_DIR || '../../build/test');
const source = resolve('../..');
const SIZES = [[1280, 800], [1920, 1080]];
const CELL = 8; // the console's character cell is 8 × 16 pixels
const LOG_LINES = 127;
const SPARE_TERMINALS = 5;

describe('the pages\' layout in a browser', { skip: !existsSync(`${build}/fdk`) && 'no fdk in this build' }, () => {
  let root, fdk, browser, page;


  before(async () => {
    root = mkdtempSync(join(tmpdir(), `fdk-layout-${process.pid}-`));
    installDemo(build, source, root, 6, true);
    // One terminal at an address of the most digits: the widest line a list entry can have.
    writeFileSync(join(root, 'data', 'terminals', '00.1A.2B.3C.4D.06', 'ip'), '192.168.100.200');
    // Terminals not seen yet (no address): the list outgrows the window at 1920×1080 too.
    for (let n = 0; n < SPARE_TERMINALS; ++n) {
      const folder = join(root, 'data', 'terminals', `00.1A.2B.3D.00.${n.toString(16).toUpperCase().padStart(2, '0')}`);
      mkdirSync(folder);
      writeFileSync(join(folder, 'host'), `spare-${n}`);
    }
    // The HTTP service, once started, says LOG_LINES lines ("GET line 0" ...) about the terminal at
    // 10.77.0.12: its log and that terminal's hold more lines than their windows show.
    assert.ok(makeHttpServiceLog(root, LOG_LINES), 'the HTTP service\'s command line is in the settings');
    // The remote-control viewer (the simulator) asks for a password and waits.
    mkdirSync(join(root, 'viewer'));
    writeFileSync(join(root, 'viewer', 'default.script'), 'request\n');
    fdk = await startConsole(build, root, [], { FDK_VIEWER_SCRIPT: join(root, 'viewer') });
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await page.goto(fdk.url);
    await page.locator('fdk-widget#terminals_widget > fdk-option').first().waitFor();
  });
  after(() => endRun({ browser, fdk, root }));

  // Every place, size and picture measured here is read once it has settled.
  const settle = (read) => settled(page, read);
  const box = (css) => settledBox(page.locator(css));
  const inWindow = async (css, [width, height]) => {
    const b = await box(css);
    assert.ok(b && b.x >= 0 && b.y >= 0 && b.x + b.width <= width && b.y + b.height <= height,
              `${css} at ${JSON.stringify(b)} lies in the ${width}×${height} window`);
    return b;
  };
  // A click on the mode shown rebuilds its page, which could take the next click's element away.
  const mode = async (id) => {
    if (await page.locator(`fdk-button#${id}.currentmode`).count()) return;
    await page.locator(`fdk-button#${id}`).click();
    await page.locator(`fdk-button#${id}.currentmode`).waitFor();
  };
  // The terminals mode with a terminal chosen and, when named, its tab `panel` shown: where a case
  // begins, whatever the case before it left.
  const terminalPage = async (panel, mac = '00:1A:2B:3C:4D:02') => {
    await mode('terminals');
    await chooseTerminal(page, mac);
    if (panel) await showTab(page, panel);
  };
  // Which columns of the element's picture hold ink (anything darker than light grey), left to right.
  const inkedColumns = async (locator) => {
    const png = (await locator.screenshot()).toString('base64');
    return page.evaluate(async (data) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const pixels = context.getImageData(0, 0, image.width, image.height).data;
      const columns = [];
      for (let x = 0; x < image.width; ++x) {
        let ink = false;
        for (let y = 0; y < image.height && !ink; ++y) {
          const i = (y * image.width + x) * 4;
          ink = pixels[i] + pixels[i + 1] + pixels[i + 2] < 3 * 150;
        }
        columns.push(ink);
      }
      return columns;
    }, png);
  };
  const centre = (b) => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });
  const utility = async (id, title) => {
    await page.locator(`fdk-widget#utility_widget > fdk-option#${id}`).click();
    await page.locator('fdk-div#utility_fill > fdk-div.utility_header', { hasText: title }).waitFor();
  };

  test('the main page keeps its buttons and tabs in the window and scrolls its list inside', async () => {
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      await page.locator('fdk-widget#terminals_widget > fdk-option[tlgid="00:1A:2B:3C:4D:02"]').click();
      await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:02"]').waitFor();
      const list = await inWindow('fdk-widget#terminals_widget', size);
      const add = await inWindow('fdk-button#add_terminal', size);
      await inWindow('fdk-button#find_terminal', size);
      assert.ok(list.y + list.height <= add.y + 1, 'the list ends above its buttons');
      const tabs = await inWindow('fdk-div#main_tabs fdk-div[panel=panel-templates]', size);
      // The wheel over the list scrolls the list; the mode buttons and the tabs stay where they are.
      const modes = await box('fdk-button#terminals');
      await page.mouse.move(list.x + list.width / 2, list.y + list.height / 2);
      await page.mouse.wheel(0, 600);
      await page.waitForFunction(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.deepEqual(await box('fdk-button#terminals'), modes, `at ${size.join('×')} the mode buttons stay`);
      assert.deepEqual(await box('fdk-div#main_tabs fdk-div[panel=panel-templates]'), tabs);
      await inWindow('fdk-button#add_terminal', size);
      // The filter field that Find shows is in the window too.
      await page.locator('fdk-button#find_terminal').click();
      await page.locator('input#input_filter').waitFor();
      await inWindow('input#input_filter', size);
      await page.locator('fdk-button#delete_filter').click();
      await page.locator('fdk-button#find_terminal').waitFor();
    }
  });

  test('the video tab shows its fields, not the values it reports back run together', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await terminalPage('panel-video');
    const panel = page.locator('fdk-div#main_tabs fdk-div[name=panel-video]');
    await panel.locator('fdk-select#bpp').waitFor();
    assert.doesNotMatch(await panel.innerText(), /32auto/);
  });

  test('a double click selects no text of the page', async () => {
    await mode('terminals');
    const comment = page.locator('fdk-option[tlgid="00:1A:2B:3C:4D:03"] fdk-div.comment_item');
    await comment.dblclick();
    assert.equal(await page.evaluate(() => String(document.getSelection())), '');
  });

  test('the terminals list shows every column of its entries without a sideways scroll', async () => {
    await mode('terminals');
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      const fit = await settle(() => page.locator('fdk-widget#terminals_widget').evaluate((l) => ({
        right: l.getBoundingClientRect().left + l.clientLeft + l.clientWidth,
        sideways: l.scrollWidth - l.clientWidth,
        scrolls: l.scrollHeight > l.clientHeight,
        links: [...l.querySelectorAll('fdk-a[href^="dexlink:"]')].map((a) => ({ href: a.getAttribute('href'),
                                                                                 right: a.getBoundingClientRect().right })),
      })));
      // At 1280×800 the entries outgrow the list's height: its scrollbar takes its room beside them.
      if (size[0] === 1280) assert.ok(fit.scrolls, 'the list scrolls at 1280×800');
      assert.equal(fit.links.length, 6);
      assert.equal(fit.sideways, 0, `at ${size.join('×')} the list needs no sideways scroll`);
      for (const link of fit.links)
        assert.ok(link.right <= fit.right, `at ${size.join('×')} ${link.href} ends at ${link.right}, in the list up to ${fit.right}`);
    }
  });

  test('the keys move the list\'s current entry and the list keeps it in view', async () => {
    await mode('terminals');
    const list = page.locator('fdk-widget#terminals_widget');
    // The current entry, whether the page shows its terminal, and whether it lies inside the list's box.
    const current = () => list.evaluate((l) => {
      const entry = l.querySelector(':scope > fdk-option[st-current]');
      const shown = l.getRootNode().querySelector('fdk-div#main_tabs').getAttribute('tlgid');
      if (!entry) return { id: null };
      const b = l.getBoundingClientRect(), e = entry.getBoundingClientRect();
      const top = b.top + l.clientTop, bottom = top + l.clientHeight;
      return { id: entry.getAttribute('tlgid'), shown, at: [e.top, e.bottom], list: [top, bottom],
               inView: e.top >= top - 1 && e.bottom <= bottom + 1 };
    });
    const ids = await list.locator(':scope > fdk-option').evaluateAll((os) => os.map((o) => o.getAttribute('tlgid')));
    const press = async (key, want) => {
      await page.keyboard.press(key);
      const c = await waitUntil(async () => { const c = await settle(current); return c.id === want && c.shown === want && c.inView && c; });
      assert.ok(c, `${key} makes ${want} current, in view: ${JSON.stringify(await current())}`);
    };
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      const from = ids.indexOf('00:1A:2B:3C:4D:06');
      await list.locator(':scope > fdk-option[tlgid="00:1A:2B:3C:4D:06"]').click();
      await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:06"]').waitFor();
      assert.ok(!(await settle(() => list.evaluate((l) => l.scrollHeight <= l.clientHeight))), `at ${size.join('×')} the list scrolls`);
      for (let k = 1; k <= 5; ++k) await press('ArrowDown', ids[from + k]);
      for (let at = from + 5; at < ids.length - 1;) {
        at = Math.min(ids.length - 1, at + 10);
        await press('PageDown', ids[at]);
      }
      await press('Home', ids[0]);
      await press('End', ids[ids.length - 1]);
      await press('ArrowUp', ids[ids.length - 2]);
    }
    await list.locator(':scope > fdk-option[tlgid="00:1A:2B:3C:4D:02"]').click();
    await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:02"]').waitFor();
  });

  test('the list\'s column keeps its width whatever the search shows', async () => {
    await mode('terminals');
    // The column's width, where the terminal's page begins, and how many entries show.
    const measure = () => page.locator('fdk-widget#terminals_widget').evaluate((l) => {
      const root = l.getRootNode();
      return { column: root.querySelector('#col_table').getBoundingClientRect().width,
               page: root.querySelector('fdk-div#main_tabs').getBoundingClientRect().left,
               shown: [...l.children].filter((o) => o.getClientRects().length).length };
    });
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      const whole = await settle(measure);
      await page.locator('fdk-button#find_terminal').click();
      const filter = page.locator('input#input_filter');
      await filter.waitFor();
      // Nothing matches, then only a terminal of a short address.
      for (const [text, shown] of [['no such terminal', 0], ['10.77.0.11', 1]]) {
        await filter.fill(text);
        const m = await waitUntil(async () => { const m = await settle(measure); return m.shown === shown && m; });
        assert.ok(m, `"${text}" leaves ${shown} entries shown`);
        assert.ok(Math.abs(m.column - whole.column) < 1 && Math.abs(m.page - whole.page) < 1,
                  `at ${size.join('×')} with "${text}" the column is ${m.column} px and the page begins at ${m.page}, ` +
                  `${whole.column} and ${whole.page} with every entry`);
      }
      await page.locator('fdk-button#delete_filter').click();
      await page.locator('fdk-button#find_terminal').waitFor();
    }
  });

  test('a drop-down draws its arrow beside its caption, not over it', async () => {
    await terminalPage('panel-dhcp');
    await page.locator('fdk-select#boot_type').waitFor();
    // The DHCP tab's boot type and the version under the tabs.
    const selects = await page.locator('fdk-select:visible').all();
    assert.ok(selects.length >= 2);
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      for (const select of selects) {
        const { x, text, caption, inked } = await settle(async () => ({
          ...await select.evaluate((s) => {
            const range = document.createRange();
            range.selectNodeContents(s.querySelector('fdk-caption'));
            return { x: s.getBoundingClientRect().left, text: range.getBoundingClientRect().right, caption: s.innerText };
          }),
          inked: await inkedColumns(select),
        }));
        // The arrow is the rightmost run of inked columns; a gap parts it from the caption's text.
        const last = inked.lastIndexOf(true);
        let first = last;
        while (first > 0 && inked[first - 1]) --first;
        assert.ok(last > 0 && first >= text - x,
                  `at ${size.join('×')} the arrow of "${caption}" starts at ${first} px, its text ends at ${text - x} px`);
      }
    }
  });

  test('the dialogs open where the console puts them around the window\'s centre', async () => {
    await terminalPage('panel-templates');
    const modal = page.locator('section.panel.modal');
    // The offset of each dialog's centre from the window's: the options editor and the wizard are
    // centred, the add-terminal dialog (330 × 280) has its corner 130 px left of and above the centre.
    const cases = [
      { name: 'add terminal', offset: { x: 330 / 2 - 130, y: 280 / 2 - 130 },
        open: () => page.locator('fdk-button#add_terminal').click(), close: () => page.keyboard.press('Escape') },
      { name: 'options editor', offset: { x: 0, y: 0 },
        open: () => page.locator('fdk-widget#terminals_templates_options > fdk-option#resolution').dblclick(),
        close: () => page.keyboard.press('Escape') },
      { name: 'boot-media wizard', offset: { x: 0, y: 0 }, open: () => page.locator('fdk-button#BOOT_USB').click(),
        close: () => modal.locator('fdk-button#wizard_cancel').click() },
    ];
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      const desk = centre(await box('#desk'));
      for (const c of cases) {
        await c.open();
        await modal.waitFor();
        const at = centre(await settledBox(modal));
        await c.close();
        await modal.waitFor({ state: 'detached' });
        const want = { x: desk.x + c.offset.x, y: desk.y + c.offset.y };
        assert.ok(Math.abs(at.x - want.x) <= 1 && Math.abs(at.y - want.y) <= 1,
                  `at ${size.join('×')} the ${c.name} is centred at ${JSON.stringify(at)}, not ${JSON.stringify(want)}`);
      }
    }
  });

  test('a dialog dragged by its title bar reopens where it was let go', async () => {
    await page.setViewportSize({ width: 1920, height: 1080 });
    await terminalPage('panel-templates');
    const modal = page.locator('section.panel.modal');
    const open = async () => {
      await page.locator('fdk-widget#terminals_templates_options > fdk-option#resolution').dblclick();
      await modal.waitFor();
      return settledBox(modal);
    };
    const close = async () => {
      await page.keyboard.press('Escape');
      await modal.waitFor({ state: 'detached' });
    };
    const from = await open();
    await page.mouse.move(from.x + 200, from.y + 10);
    await page.mouse.down();
    await page.mouse.move(from.x + 80, from.y - 20, { steps: 4 });
    await page.mouse.up();
    const dropped = await settledBox(modal);
    await close();
    const again = await open();
    await close();
    assert.ok(Math.abs(dropped.x - from.x + 120) <= 1 && Math.abs(dropped.y - from.y + 30) <= 1, 'the drag moved it');
    assert.ok(Math.abs(again.x - dropped.x) <= 1 && Math.abs(again.y - dropped.y) <= 1,
              `let go at ${JSON.stringify(dropped)}, reopened at ${JSON.stringify(again)}`);
  });

  test('the wizard keeps its buttons at its right edge when its file dialog is cancelled', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await mode('terminals');
    await page.locator('fdk-button#BOOT_USB').click();
    const wizard = page.locator('section.panel.modal');
    await wizard.locator('fdk-button#usbiso').click();
    for (const n of [3, 4, 7]) {
      await wizard.locator('fdk-button#wizard_next').click();
      await wizard.locator(`fdk-div[panel="panel-wizard${n}"][st-current]`).waitFor();
    }
    const buttons = () => settle(() => wizard.locator('fdk-div#wizard_buttons fdk-button:visible').evaluateAll((all) =>
      all.map((b) => `${b.id} ${JSON.stringify(b.getBoundingClientRect())}`)));
    const shown = await buttons();
    const close = await box('section.panel.modal fdk-button#wizard_cancel');
    const edge = await settledBox(wizard);
    assert.ok(edge.x + edge.width - (close.x + close.width) < 20, 'Закрыть stands at the right edge');
    await wizard.locator('fdk-button#wizard_done').click();
    const files = page.locator('.dialog.file');
    await files.waitFor();
    await files.locator('button', { hasText: 'Отмена' }).click();
    await files.waitFor({ state: 'detached' });
    await wizard.locator('fdk-div#wizard_buttons:visible').waitFor();
    const again = await buttons();
    await wizard.locator('fdk-button#wizard_cancel').click();
    await wizard.waitFor({ state: 'detached' });
    assert.deepEqual(again, shown);
  });

  test('a boot service\'s log fills its page, each character in the cell the console gives it', async () => {
    await mode('tools');
    await utility('tftpservice', 'Служба TFTP');
    await page.locator('fdk-button#service_start:not([st-disabled])').click();
    await page.locator('fdk-button#service_stop:not([st-disabled])').waitFor();
    const lines = page.locator('fdk-widget#service_log .paint > div', { hasText: /\S/ });
    await lines.filter({ hasText: 'TFTP service running' }).first().waitFor(); // said every 16 s
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      const buttons = await box('fdk-button#service_logSave');
      const log = await box('fdk-widget#service_log');
      // Below the buttons down to the page's foot, whatever the window's height.
      assert.ok(log.y >= buttons.y + buttons.height && log.y + log.height >= size[1] - 40,
                `the log at ${JSON.stringify(log)} fills the ${size.join('×')} page below its buttons`);
    }
    // Each run of text is as wide as its characters' cells, so nothing is left between it and the
    // fill the console draws after it, and long lines do not drift.
    const runs = await settle(() => lines.evaluateAll((divs) => divs.map((d) => {
      const range = document.createRange();
      range.selectNodeContents(d);
      return { text: d.textContent, width: range.getBoundingClientRect().width };
    })));
    assert.ok(runs.length > 0);
    for (const run of runs)
      assert.ok(Math.abs(run.width - run.text.length * CELL) < 1,
                `"${run.text}" is ${run.width} px wide, ${run.text.length} cells of ${CELL} px`);
    await page.locator('fdk-button#service_stop').click();
    await page.locator('fdk-button#service_start:not([st-disabled])').waitFor();
  });

  test('a log\'s scrollbar fills its column above the end button and shows, drags, wheels and pages the lines shown', async () => {
    // Each log window: its page, its log element and its button to the last line.
    const logs = [
      { name: 'the HTTP service\'s log', log: 'fdk-widget#service_log', end: 'fdk-button#service_logEnd', show: async () => {
        await mode('tools');
        await utility('httpservice', 'Служба HTTP');
        if (await page.locator('fdk-button#service_start:not([st-disabled])').count()) {
          await page.locator('fdk-button#service_start').click();
          await page.locator('fdk-button#service_stop:not([st-disabled])').waitFor();
        }
      } },
      { name: 'a terminal\'s log', log: 'fdk-div[name=panel-logs] fdk-widget[type=logview]', end: 'fdk-button#terminals_logEnd',
        show: async () => {
          await mode('terminals');
          await page.locator('fdk-widget#terminals_widget > fdk-option[tlgid="00:1A:2B:3C:4D:02"]').click();
          await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:02"]').waitFor();
          await page.locator('fdk-div#main_tabs fdk-div[panel=panel-logs]').click();
        } },
    ];
    // The scrollbar's and its thumb's boxes, the engine's value, and the numbers of the lines the log
    // shows (partly shown ones included).
    const state = (c) => page.locator('fdk-widget#log_scrollbar').evaluate((bar, selector) => {
      const log = bar.getRootNode().querySelector(selector);
      const box = (e) => { const b = e.getBoundingClientRect(); return { top: b.top, bottom: b.bottom, height: b.height }; };
      const lines = [...log.querySelectorAll('.paint > div')].map((d) => /GET line (\d+)/.exec(d.textContent))
        .filter(Boolean).map((m) => Number(m[1]));
      const thumb = bar.querySelector('.thumb');
      return { value: bar.dataset.value, bar: box(bar), column: box(bar.parentElement), log: box(log),
               thumb: thumb && box(thumb), first: Math.min(...lines), last: Math.max(...lines) };
    }, c.log);
    // The thumb covers the part of the track the shown lines are of the log, give or take a line.
    const fits = (s) => {
      if (!s.thumb || !s.bar.height) return false;
      const at = (y) => (y - s.bar.top) / s.bar.height * LOG_LINES;
      return Math.abs(at(s.thumb.top) - s.first) <= 2 && Math.abs(at(s.thumb.bottom) - (s.last + 1)) <= 2;
    };
    const showing = async (c, test) => {
      let last;
      await waitUntil(async () => test(last = await settle(() => state(c))));
      return last;
    };
    const whole = new RegExp(` 0 ${LOG_LINES - 1} `);
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      for (const c of logs) {
        const at = `at ${size.join('×')} ${c.name}`;
        await c.show();
        await page.locator(c.end).click();
        let s = await showing(c, (s) => whole.test(s.value) && s.last === LOG_LINES - 1 && fits(s));
        const end = await box(c.end);
        assert.ok(s.first > 0 && s.last === LOG_LINES - 1, `${at} shows lines ${s.first}-${s.last} of ${LOG_LINES}`);
        // Beside the log, from its top down to the end button at the foot of its column.
        assert.ok(Math.abs(s.bar.top - s.column.top) <= 1 && s.bar.bottom <= end.y && end.y - s.bar.bottom <= 6 &&
                  Math.abs(end.y + end.height - s.column.bottom) <= 3 && Math.abs(s.column.top - s.log.top) <= 2 &&
                  Math.abs(s.column.bottom - s.log.bottom) <= 2,
                  `${at} the scrollbar ${JSON.stringify(s.bar)} fills ${JSON.stringify(s.column)} above the button ` +
                  `${JSON.stringify(end)}, beside the log ${JSON.stringify(s.log)}`);
        assert.ok(fits(s), `${at} the thumb ${JSON.stringify(s.thumb)} shows lines ${s.first}-${s.last}, value ${s.value}`);
        // The wheel over the log pages back; the thumb follows.
        const log = await box(c.log);
        await page.mouse.move(log.x + log.width / 2, log.y + log.height / 2);
        await page.mouse.wheel(0, -200);
        const last = s.last;
        s = await showing(c, (s) => s.last < last && fits(s));
        assert.ok(s.last < last && fits(s), `${at} the wheel shows lines ${s.first}-${s.last}, the thumb ${JSON.stringify(s.thumb)}`);
        // A drag of the thumb to the top shows the first lines.
        const bar = await box('fdk-widget#log_scrollbar');
        const grip = { x: bar.x + bar.width / 2, y: s.thumb.top + s.thumb.height / 2 };
        await page.mouse.move(grip.x, grip.y);
        await page.mouse.down();
        await page.mouse.move(grip.x, bar.y - 40, { steps: 8 });
        await page.mouse.up();
        s = await showing(c, (s) => s.first === 0 && fits(s));
        assert.ok(s.first === 0 && fits(s), `${at} the drag shows lines ${s.first}-${s.last}, the thumb ${JSON.stringify(s.thumb)}`);
        // The wheel over the scrollbar moves the log as over the log: a page down.
        await page.mouse.move(grip.x, bar.y + bar.height / 2);
        await page.mouse.wheel(0, 200);
        s = await showing(c, (s) => s.first > 0 && fits(s));
        assert.ok(s.first > 0 && fits(s), `${at} the wheel over the scrollbar shows lines ${s.first}-${s.last}`);
        // A click in the trough pages towards it: below the thumb forward, above it back.
        let first = s.first;
        await page.mouse.click(grip.x, (s.thumb.bottom + bar.y + bar.height) / 2);
        s = await showing(c, (s) => s.first > first && fits(s));
        assert.ok(s.first > first && fits(s), `${at} a click below the thumb shows lines ${s.first}-${s.last}, ${first} before`);
        first = s.first;
        await page.mouse.click(grip.x, (s.thumb.top + bar.y) / 2);
        s = await showing(c, (s) => s.first < first && fits(s));
        assert.ok(s.first < first && fits(s), `${at} a click above the thumb shows lines ${s.first}-${s.last}, ${first} before`);
      }
    }
    await mode('tools');
    await utility('httpservice', 'Служба HTTP');
    await page.locator('fdk-button#service_stop').click();
    await page.locator('fdk-button#service_start:not([st-disabled])').waitFor();
  });

  test('a context menu opens without its submenu, which opens on pointing at or clicking its item', async () => {
    await mode('terminals');
    const menu = page.locator('fdk-menu#list_context');
    const item = menu.locator(':scope > fdk-li', { hasText: 'NVDHCP' });
    const submenu = item.locator(':scope > fdk-menu');
    const open = async () => {
      await page.locator('fdk-widget#terminals_widget > fdk-option[tlgid="00:1A:2B:3C:4D:02"]').click({ button: 'right' });
      await menu.waitFor({ state: 'visible' });
    };
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      const at = `at ${size.join('×')}`;
      await open();
      assert.equal(await submenu.isVisible(), false, `${at} the submenu is closed when its menu opens`);
      // Pointing at its item opens it beside the item, level with it unless that would pass the page's
      // bottom (a menu opened low), then lifted just enough; pointing at another item closes it.
      await item.hover();
      await submenu.waitFor({ state: 'visible' });
      const [from, beside] = await settle(async () => [await item.boundingBox(), await submenu.boundingBox()]);
      const top = Math.min(from.y, size[1] - beside.height - 2);
      assert.ok(Math.abs(beside.x - (from.x + from.width)) <= 4 && Math.abs(beside.y - top) <= 4 &&
                beside.x + beside.width <= size[0] && beside.y + beside.height <= size[1],
                `${at} the submenu ${JSON.stringify(beside)} opens beside its item ${JSON.stringify(from)}`);
      await menu.locator(':scope > fdk-li#terminal_hide').hover();
      await submenu.waitFor({ state: 'hidden' });
      // A click opens it too, and its items are the menu's: one closes the menus.
      await item.click();
      await submenu.waitFor({ state: 'visible' });
      await submenu.locator('fdk-li', { hasText: 'Отвечает терминалу' }).click();
      await menu.waitFor({ state: 'hidden' });
      // Opened again, the menu comes without it.
      await open();
      assert.equal(await submenu.isVisible(), false, `${at} the submenu is closed when its menu opens again`);
      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'hidden' });
    }
  });

  test('the ignore list\'s lists keep their box when they are empty', async () => {
    await mode('tools');
    await utility('ignorelist', 'Список терминалов, игнорируемых службой NVDHCP');
    const left = page.locator('fdk-widget#notIgnoredList'), right = page.locator('fdk-widget#ignoredList');
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      const at = `at ${size.join('×')}`;
      assert.equal(await right.locator('fdk-option').count(), 0, 'nothing is ignored');
      const empty = await settledBox(right);
      // One terminal moved over and back: the list's box is the same with it and without it.
      await left.locator('fdk-option', { hasText: '00:1A:2B:3C:4D:01' }).click();
      await page.locator('fdk-button#addFromList').click();
      await right.locator('fdk-option', { hasText: '00:1A:2B:3C:4D:01' }).waitFor();
      const [holding, row] = await settle(async () => [await right.boundingBox(), await right.locator('fdk-option').boundingBox()]);
      await right.locator('fdk-option', { hasText: '00:1A:2B:3C:4D:01' }).click();
      await page.locator('fdk-button#removeFromList').click();
      await right.locator('fdk-option').waitFor({ state: 'detached' });
      const list = await settledBox(left);
      assert.ok(Math.abs(empty.height - holding.height) <= 1 && Math.abs(empty.width - holding.width) <= 1,
                `${at} the empty list ${JSON.stringify(empty)} is as big as with a terminal ${JSON.stringify(holding)}`);
      assert.ok(empty.height >= 6 * row.height && Math.abs(empty.height - list.height) <= 1,
                `${at} the empty list is ${empty.height} px, rows ${row.height} px, the other list ${list.height} px`);
    }
  });

  test('the groups page\'s row buttons are icons a mouse can hit', async () => {
    await mode('tools');
    await utility('groupslist', 'Список групп терминалов');
    const buttons = page.locator('fdk-button.smallimage');
    assert.ok(await buttons.count() >= 9, 'four buttons for each subnet group and one for the others');
    for (const b of await buttons.all()) {
      const { width, height } = await settledBox(b);
      const image = await b.evaluate((e) => getComputedStyle(e).backgroundImage);
      const id = await b.getAttribute('id');
      assert.ok(width >= 20 && height >= 20, `${id} is ${width}×${height}`);
      assert.match(image, /url\(.*\.png/, `${id} shows an icon`);
    }
  });

  test('a password field and its view button share one focus ring', async () => {
    const cases = [
      { id: 'setuppass', title: 'Пароль для входа в Norvex Setup', field: 'utility_pass' },
      { id: 'dexlink', title: 'Хранение паролей удаленного управления', field: 'NVMaster',
        prepare: () => page.locator('fdk-button#Dexlink_saveencrypted').click() },
    ];
    await mode('tools');
    for (const { id, title, field, prepare } of cases) {
      await utility(id, title);
      if (prepare) await prepare();
      const input = page.locator(`input#${field}`);
      await input.click();
      await waitUntil(() => input.evaluate((i) => i.getRootNode().activeElement === i));
      // The elements from the field up to its row that draw a ring: one, around the field and its button.
      const rings = await settle(() => input.evaluate((i) => {
        const row = i.closest('fdk-div:has(> fdk-button.viewbutton)').parentElement;
        const view = row.querySelector('fdk-button.viewbutton').getBoundingClientRect();
        const out = [];
        for (let e = i; e !== row; e = e.parentElement) {
          const s = getComputedStyle(e);
          if (s.outlineStyle === 'none' || parseFloat(s.outlineWidth) === 0) continue;
          const b = e.getBoundingClientRect();
          out.push({ tag: e.tagName, holds: b.left <= view.left && view.right <= b.right });
        }
        return out;
      }));
      assert.equal(rings.length, 1, `${field}: one ring, not ${JSON.stringify(rings)}`);
      assert.ok(rings[0].holds, `${field}: the ring of ${rings[0].tag} goes around the view button too`);
    }
  });

  // Where the text of an element (or of its first text only) lies on the page.
  const textAt = (locator, firstTextOnly = false) => locator.evaluate((e, first) => {
    const range = document.createRange();
    if (first) range.selectNode([...e.childNodes].find((n) => n.nodeType === 3 && n.textContent.trim()));
    else range.selectNodeContents(e);
    const b = range.getBoundingClientRect();
    return { left: b.left, right: b.right, top: b.top, bottom: b.bottom };
  }, firstTextOnly);
  // The same, once it has settled.
  const textBox = (locator, firstTextOnly = false) => settle(() => textAt(locator, firstTextOnly));

  test('the CD image page fits its page: the skin box takes what is left and the command shows', async () => {
    await mode('tools');
    await utility('cdboot', 'Генератор образов компакт-дисков Norvex');
    const groupbox = (inside) => box(`fdk-div.groupbox:has(${inside})`);
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      const column = await settle(() => page.locator('fdk-div#utility_fill').evaluate((f) => {
        const c = f.parentElement;
        return { scroll: c.scrollHeight, client: c.clientHeight };
      }));
      const at = size.join('×');
      assert.ok(column.scroll <= column.client, `at ${at} the page is ${column.scroll} px in ${column.client}`);
      const generate = await inWindow('fdk-button#generatecd', size);
      await inWindow('fdk-button#utilitycdboot_info', size);
      const skin = await groupbox('> fdk-div#skinSelect');
      assert.ok(skin.y + skin.height <= generate.y, `at ${at} the skin box ends above the command`);
      // The address and version boxes and the configuration box beside them share their top and bottom.
      const address = await groupbox('> fdk-button#radioIPdhcp');
      const version = await groupbox('> fdk-widget#version');
      const config = await groupbox('> fdk-button#radioConfigDownload');
      assert.ok(Math.abs(config.y - address.y) <= 1 &&
                Math.abs(config.y + config.height - (version.y + version.height)) <= 1,
                `at ${at} the configuration box ${JSON.stringify(config)} stands beside ${JSON.stringify(address)} ` +
                `and ${JSON.stringify(version)}`);
    }
  });

  test('both DHCP options dialogs show their grid whole, without a sideways scroll', async () => {
    await mode('terminals');
    await page.locator('fdk-widget#terminals_widget > fdk-option[tlgid="00:1A:2B:3C:4D:02"]').click();
    await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:02"]').waitFor();
    await page.locator('fdk-div#main_tabs fdk-div[panel=panel-dhcp]').click();
    const modal = page.locator('section.panel.modal');
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      for (const id of ['dhcp_default', 'terminals_dhcp_new']) {
        await page.locator(`fdk-button#${id}`).click();
        const grid = modal.locator('fdk-table#dhcp_options');
        await grid.locator('fdk-tr').first().waitFor();
        const fit = await settle(() => grid.evaluate((t) => {
          const holder = t.parentElement;
          return { scroll: holder.scrollWidth, client: holder.clientWidth, right: t.getBoundingClientRect().right,
                   inside: holder.getBoundingClientRect().left + holder.clientLeft + holder.clientWidth };
        }));
        await page.keyboard.press('Escape');
        await modal.waitFor({ state: 'detached' });
        assert.ok(fit.scroll <= fit.client && fit.right <= fit.inside,
                  `at ${size.join('×')} ${id}: the grid is ${fit.scroll} px wide in ${fit.client}, ends at ${fit.right} of ${fit.inside}`);
      }
    }
  });

  test('the wizard\'s address fields stand in a column, the new password\'s field under its caption', async () => {
    await mode('terminals');
    const wizard = page.locator('section.panel.modal');
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      await page.locator('fdk-button#BOOT_USB').click();
      await wizard.locator('fdk-button#usbiso').click();
      await wizard.locator('fdk-button#wizard_next').click();
      await wizard.locator('fdk-div[panel="panel-wizard3"][st-current]').waitFor();
      await wizard.locator('fdk-button#network_local').click();
      const xs = [];
      for (const id of ['clientIP', 'netmask', 'routerIP', 'nameserverIP'])
        xs.push((await settledBox(wizard.locator(`input#${id}`))).x);
      for (const n of [4, 5, 7]) {
        if (n === 5) await wizard.locator('fdk-button#config_local').click();
        await wizard.locator('fdk-button#wizard_next').click();
        await wizard.locator(`fdk-div[panel="panel-wizard${n}"][st-current]`).waitFor();
      }
      const caption = await textBox(wizard.locator('fdk-div#div_password'), true);
      const frame = await settle(() => wizard.locator('input#pass_editValue').evaluate((i) => {
        const b = i.closest('fdk-div:has(> fdk-button.viewbutton)').getBoundingClientRect();
        return { left: b.left, right: b.right };
      }));
      await wizard.locator('fdk-button#wizard_cancel').click();
      await wizard.waitFor({ state: 'detached' });
      assert.ok(Math.max(...xs) - Math.min(...xs) <= 0.5, `at ${size.join('×')} the address fields start at ${xs}`);
      const middle = (b) => (b.left + b.right) / 2;
      assert.ok(Math.abs(middle(caption) - middle(frame)) <= 2,
                `at ${size.join('×')} the caption ${JSON.stringify(caption)} centres over the field ${JSON.stringify(frame)}`);
    }
  });

  test('an open context menu\'s holder draws nothing', async () => {
    await mode('terminals');
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      await page.locator('fdk-widget#terminals_widget > fdk-option[tlgid="00:1A:2B:3C:4D:03"]').click({ button: 'right' });
      await page.locator('fdk-menu#list_context').waitFor({ state: 'visible' });
      const holder = await box('fdk-popup:has(> fdk-menu#list_context)');
      await page.keyboard.press('Escape');
      await page.locator('fdk-menu#list_context').waitFor({ state: 'hidden' });
      assert.ok(holder.width * holder.height === 0, `at ${size.join('×')} the holder is ${JSON.stringify(holder)}`);
    }
  });

  test('drop-downs stand in line with the buttons and drop-downs beside them', async () => {
    const modal = page.locator('section.panel.modal');
    await terminalPage('panel-templates');
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      const at = size.join('×');
      // The options editor's version beside its Close button: as tall, its caption's text in the middle.
      await page.locator('fdk-widget#terminals_templates_options > fdk-option#resolution').dblclick();
      const version = modal.locator('fdk-select#options_version');
      await version.waitFor();
      // Read together once the dialog stands still: placed, sized and laid out.
      const [select, close, text] = await settle(async () => [await version.boundingBox(),
        await modal.locator('fdk-button#options_cancel').boundingBox(), await textAt(version.locator('fdk-caption'))]);
      await page.keyboard.press('Escape');
      await modal.waitFor({ state: 'detached' });
      assert.ok(Math.abs(select.height - close.height) <= 2 &&
                Math.abs(centre(select).y - centre(close).y) <= 1,
                `at ${at} the version ${JSON.stringify(select)} beside Close ${JSON.stringify(close)}`);
      assert.ok(Math.abs((text.top + text.bottom) / 2 - centre(select).y) <= 2,
                `at ${at} the version's text ${JSON.stringify(text)} in the middle of ${JSON.stringify(select)}`);
      // The columns menu's two drop-downs start at one x.
      await page.locator('fdk-button:has(> fdk-menu.checkmenu)').click();
      await page.locator('fdk-menu.checkmenu').waitFor({ state: 'visible' });
      const sort = await box('fdk-select#sort_terminals');
      const filter = await box('fdk-select#filter_terminals');
      await page.keyboard.press('Escape');
      await page.locator('fdk-menu.checkmenu').waitFor({ state: 'hidden' });
      assert.ok(Math.abs(sort.x - filter.x) <= 0.5, `at ${at} the columns menu's drop-downs start at ${sort.x} and ${filter.x}`);
    }
  });

  test('a dialog\'s panel is its window\'s outer size: no empty band under its content, nothing cut', async () => {
    const modal = page.locator('section.panel.modal');
    // How far the client area reaches below the lowest thing shown, and whether its page is cut.
    const fit = (panel) => panel.evaluate((p) => {
      const client = p.querySelector('.client');
      let bottom = 0;
      const walk = (e) => {
        for (const k of e.children) {
          const b = k.getBoundingClientRect();
          if (b.height && getComputedStyle(k).display !== 'none') bottom = Math.max(bottom, b.bottom);
          walk(k);
        }
      };
      walk(client.shadowRoot.querySelector('fdk-body'));
      const html = client.shadowRoot.querySelector('fdk-html');
      return { band: client.getBoundingClientRect().bottom - bottom, cut: html.scrollHeight - html.clientHeight };
    });
    const cases = [
      { name: 'add terminal', panel: modal, open: () => page.locator('fdk-button#add_terminal').click(),
        close: () => page.keyboard.press('Escape') },
      { name: 'change IP', panel: modal, open: async () => {
        await page.locator('fdk-div#main_tabs fdk-div[panel=panel-dhcp]').click();
        await page.locator('fdk-button#dhcp_ip').click();
      }, close: () => page.keyboard.press('Escape') },
      { name: 'remote-control password',
        panel: page.locator('section.panel', { has: page.locator('input#DexlinkPassword') }),
        open: () => page.locator('fdk-a[href="dexlink:10.77.0.13"]').click(),
        close: () => page.locator('fdk-button#password_cancel').click() },
    ];
    await terminalPage(null, '00:1A:2B:3C:4D:03');
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      for (const c of cases) {
        await c.open();
        await c.panel.locator('fdk-body').waitFor();
        const { band, cut } = await settle(() => fit(c.panel));
        await c.close();
        await c.panel.waitFor({ state: 'detached' });
        assert.ok(band <= 32 && cut <= 0, `at ${size.join('×')} the ${c.name} window leaves ${band} px under its content, cuts ${cut}`);
      }
    }
  });

  test('captions keep a gap from the fields beside them', async () => {
    // The right end of a caption's text and the left of its field.
    const gap = async (caption, field) => (await box(field)).x - (await textBox(caption)).right;
    const cases = [
      { page: 'dhcp', caption: () => page.locator('fdk-div[align=right]', { hasText: 'Host:' }), field: 'input#terminal_host' },
      { page: 'dhcp', caption: () => page.locator('fdk-div[align=right]', { hasText: 'Комментарий:' }), field: 'input#terminal_comment' },
      { page: 'dhcp', caption: async () => page.locator('fdk-b#terminal_ip').locator('xpath=..'), field: 'fdk-b#terminal_ip', first: true },
      { page: 'dhcp', caption: async () => page.locator('fdk-select#boot_type').locator('xpath=..'), field: 'fdk-select#boot_type', first: true },
      { page: 'tftpservice', caption: () => page.locator('fdk-b', { hasText: 'Лог:' }), field: 'fdk-button#service_logSave' },
      { page: 'tftpservice', caption: () => page.locator('fdk-b', { hasText: 'Сервис:' }), field: 'fdk-button#service_start' },
      { page: 'setuppass', caption: () => page.locator('fdk-div.div_h > fdk-div:first-child', { hasText: /^Пароль:$/ }), field: 'input#utility_pass' },
    ];
    const show = {
      dhcp: async () => {
        await mode('terminals');
        await page.locator('fdk-widget#terminals_widget > fdk-option[tlgid="00:1A:2B:3C:4D:02"]').click();
        await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:02"]').waitFor();
        await page.locator('fdk-div#main_tabs fdk-div[panel=panel-dhcp]').click();
        await page.locator('fdk-b#terminal_ip', { hasText: /\d/ }).waitFor();
      },
      tftpservice: async () => { await mode('tools'); await utility('tftpservice', 'Служба TFTP'); },
      setuppass: async () => { await mode('tools'); await utility('setuppass', 'Пароль для входа в Norvex Setup'); },
    };
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      for (const c of cases) {
        await show[c.page]();
        const caption = await c.caption();
        const right = c.first ? (await textBox(caption, true)).right : (await textBox(caption)).right;
        const g = (await box(c.field)).x - right;
        assert.ok(g >= 4, `at ${size.join('×')} "${(await caption.innerText()).split('\n')[0]}" is ${g} px from ${c.field}`);
      }
    }
  });

  test('the DHCP tab\'s option list is as tall as its rows, not an empty box the page\'s height', async () => {
    await mode('terminals');
    await page.locator('fdk-widget#terminals_widget > fdk-option[tlgid="00:1A:2B:3C:4D:02"]').click();
    await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:02"]').waitFor();
    await page.locator('fdk-div#main_tabs fdk-div[panel=panel-dhcp]').click();
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      const list = await settle(() => page.locator('fdk-widget#terminals_DHCP').evaluate((l) => {
        const rows = [...l.children].reduce((h, r) => h + r.getBoundingClientRect().height, 0);
        return { height: l.clientHeight, rows, least: 8 * parseFloat(getComputedStyle(l).fontSize) };
      }));
      assert.ok(list.height <= Math.max(list.rows, list.least) + 1,
                `at ${size.join('×')} the list is ${list.height} px for ${list.rows} px of rows`);
      // The comment field ends before the boot type's caption beside it.
      const comment = await box('input#terminal_comment');
      const boot = await textBox(page.locator('fdk-select#boot_type').locator('xpath=..'), true);
      assert.ok(comment.x + comment.width <= boot.left,
                `at ${size.join('×')} the comment field ends at ${comment.x + comment.width}, "Загрузка:" starts at ${boot.left}`);
      await inWindow('fdk-button#dhcp_default', size);
    }
  });
});
