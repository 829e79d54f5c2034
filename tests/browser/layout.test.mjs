// The pages' layout in a browser, measured: the main page keeps its mode buttons, its list's buttons and
// its tabs in the window at 1280×800 and 1920×1080 and scrolls the list inside itself; the list shows
// every column of its entries without a sideways scroll; a drop-down's arrow stands beside its caption;
// the dialogs open around the window's centre and reopen where they were dragged; the wizard's buttons
// stay at its right edge when its file dialog is cancelled; a boot service's log fills its page and
// draws each character in the cell the console gives it; the groups page's row buttons are icons a mouse
// can hit; a password field and its view button share one focus ring; the video tab shows its fields and
// nothing run together; a double click selects no text of the page.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { installDemo, launchBrowser, startConsole, waitUntil } from './browser.mjs';

const build = resolve(process.env.FDK_BUILD_DIR || '../../build/test');
const source = resolve('../..');
const SIZES = [[1280, 800], [1920, 1080]];
const CELL = 8; // the console's character cell is 8 × 16 pixels

describe('the pages\' layout in a browser', { skip: !existsSync(`${build}/fdk`) && 'no fdk in this build' }, () => {
  let root, fdk, browser, page;

  // Boot services the console started run in sessions of their own: none outlives the test.
  const stopServices = () => {
    const folder = join(root, 'platform', 'run', 'services');
    if (!existsSync(folder)) return;
    for (const name of readdirSync(folder).filter((n) => n.endsWith('.pid'))) {
      const pid = Number(readFileSync(join(folder, name), 'latin1').split(' ')[0]);
      try { if (pid > 0) process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
    }
  };

  before(async () => {
    root = mkdtempSync(join(tmpdir(), `fdk-layout-${process.pid}-`));
    installDemo(build, source, root, 6, true);
    // One terminal at an address of the most digits: the widest line a list entry can have.
    writeFileSync(join(root, 'data', 'terminals', '00.1A.2B.3C.4D.06', 'ip'), '192.168.100.200');
    fdk = await startConsole(build, root);
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await page.goto(fdk.url);
    await page.locator('fdk-widget#terminals_widget > fdk-option').first().waitFor();
  });
  after(async () => {
    await browser?.close();
    await fdk?.stop();
    if (root) {
      stopServices();
      rmSync(root, { recursive: true, force: true });
    }
  });

  const box = (css) => page.locator(css).boundingBox();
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
    await page.locator('fdk-div#main_tabs fdk-div[panel=panel-video]').click();
    const panel = page.locator('fdk-div#main_tabs fdk-div[name=panel-video]');
    await panel.locator('fdk-select#bpp').waitFor();
    assert.doesNotMatch(await panel.innerText(), /32auto/);
  });

  test('a double click selects no text of the page', async () => {
    const comment = page.locator('fdk-option[tlgid="00:1A:2B:3C:4D:03"] fdk-div.comment_item');
    await comment.dblclick();
    assert.equal(await page.evaluate(() => String(document.getSelection())), '');
  });

  test('the terminals list shows every column of its entries without a sideways scroll', async () => {
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      const fit = await page.locator('fdk-widget#terminals_widget').evaluate((l) => ({
        right: l.getBoundingClientRect().left + l.clientLeft + l.clientWidth,
        sideways: l.scrollWidth - l.clientWidth,
        scrolls: l.scrollHeight > l.clientHeight,
        links: [...l.querySelectorAll('fdk-a[href^="dexlink:"]')].map((a) => ({ href: a.getAttribute('href'),
                                                                                 right: a.getBoundingClientRect().right })),
      }));
      // At 1280×800 the entries outgrow the list's height: its scrollbar takes its room beside them.
      if (size[0] === 1280) assert.ok(fit.scrolls, 'the list scrolls at 1280×800');
      assert.equal(fit.links.length, 6);
      assert.equal(fit.sideways, 0, `at ${size.join('×')} the list needs no sideways scroll`);
      for (const link of fit.links)
        assert.ok(link.right <= fit.right, `at ${size.join('×')} ${link.href} ends at ${link.right}, in the list up to ${fit.right}`);
    }
  });

  test('a drop-down draws its arrow beside its caption, not over it', async () => {
    await page.locator('fdk-div#main_tabs fdk-div[panel=panel-dhcp]').click();
    await page.locator('fdk-select#boot_type').waitFor();
    // The DHCP tab's boot type and the version under the tabs.
    const selects = await page.locator('fdk-select:visible').all();
    assert.ok(selects.length >= 2);
    for (const size of SIZES) {
      await page.setViewportSize({ width: size[0], height: size[1] });
      for (const select of selects) {
        const { x, text, caption } = await select.evaluate((s) => {
          const range = document.createRange();
          range.selectNodeContents(s.querySelector('fdk-caption'));
          return { x: s.getBoundingClientRect().left, text: range.getBoundingClientRect().right, caption: s.innerText };
        });
        // The arrow is the rightmost run of inked columns; a gap parts it from the caption's text.
        const inked = await inkedColumns(select);
        const last = inked.lastIndexOf(true);
        let first = last;
        while (first > 0 && inked[first - 1]) --first;
        assert.ok(last > 0 && first >= text - x,
                  `at ${size.join('×')} the arrow of "${caption}" starts at ${first} px, its text ends at ${text - x} px`);
      }
    }
  });

  test('the dialogs open where the console puts them around the window\'s centre', async () => {
    await page.locator('fdk-div#main_tabs fdk-div[panel=panel-templates]').click();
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
        const at = centre(await modal.boundingBox());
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
    const modal = page.locator('section.panel.modal');
    const open = async () => {
      await page.locator('fdk-widget#terminals_templates_options > fdk-option#resolution').dblclick();
      await modal.waitFor();
      return modal.boundingBox();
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
    const dropped = await modal.boundingBox();
    await close();
    const again = await open();
    await close();
    assert.ok(Math.abs(dropped.x - from.x + 120) <= 1 && Math.abs(dropped.y - from.y + 30) <= 1, 'the drag moved it');
    assert.ok(Math.abs(again.x - dropped.x) <= 1 && Math.abs(again.y - dropped.y) <= 1,
              `let go at ${JSON.stringify(dropped)}, reopened at ${JSON.stringify(again)}`);
  });

  test('the wizard keeps its buttons at its right edge when its file dialog is cancelled', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.locator('fdk-button#BOOT_USB').click();
    const wizard = page.locator('section.panel.modal');
    await wizard.locator('fdk-button#usbiso').click();
    for (const n of [3, 4, 7]) {
      await wizard.locator('fdk-button#wizard_next').click();
      await wizard.locator(`fdk-div[panel="panel-wizard${n}"][st-current]`).waitFor();
    }
    const buttons = () => wizard.locator('fdk-div#wizard_buttons fdk-button:visible').evaluateAll((all) =>
      all.map((b) => `${b.id} ${JSON.stringify(b.getBoundingClientRect())}`));
    const shown = await buttons();
    const close = await box('section.panel.modal fdk-button#wizard_cancel');
    const edge = await wizard.boundingBox();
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
    const runs = await lines.evaluateAll((divs) => divs.map((d) => {
      const range = document.createRange();
      range.selectNodeContents(d);
      return { text: d.textContent, width: range.getBoundingClientRect().width };
    }));
    assert.ok(runs.length > 0);
    for (const run of runs)
      assert.ok(Math.abs(run.width - run.text.length * CELL) < 1,
                `"${run.text}" is ${run.width} px wide, ${run.text.length} cells of ${CELL} px`);
    await page.locator('fdk-button#service_stop').click();
    await page.locator('fdk-button#service_start:not([st-disabled])').waitFor();
  });

  test('the groups page\'s row buttons are icons a mouse can hit', async () => {
    await utility('groupslist', 'Список групп терминалов');
    const buttons = page.locator('fdk-button.smallimage');
    assert.ok(await buttons.count() >= 9, 'four buttons for each subnet group and one for the others');
    for (const b of await buttons.all()) {
      const { width, height } = await b.boundingBox();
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
      const rings = await input.evaluate((i) => {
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
      });
      assert.equal(rings.length, 1, `${field}: one ring, not ${JSON.stringify(rings)}`);
      assert.ok(rings[0].holds, `${field}: the ring of ${rings[0].tag} goes around the view button too`);
    }
  });
});
