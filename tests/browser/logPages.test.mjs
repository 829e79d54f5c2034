// One console in two pages of different sizes, 1280×800 and 1920×1080: each page's log is painted for
// its own box. It fills the box, shows the newest line at its foot while the log is at its end, and its
// scrollbar shows the lines that fit there, whatever size the other page has: after the other page
// changes size, after switching between a boot service's log and a terminal's, and after the service
// stops and starts. A click in one page's scrollbar pages by the lines that page shows. Scrolled to its
// top, the log fills each page's box from its first line.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { endRun, installDemo, launchBrowser, makeHttpServiceLog, settled, startConsole, waitUntil } from './browser.mjs';

const build = resolve(process.env.FDK_BUILD_DIR || '../../build/test');
const source = resolve('../..');
const CELL_HEIGHT = 16; // the console's character cell is 8 × 16 pixels
const LOG_LINES = 200;  // the HTTP service's lines, "[10.77.0.12] GET line 0" on; its log and the terminal's
const NEWEST = `GET line ${LOG_LINES - 1}`;

describe('a log in two pages of different sizes', { skip: !existsSync(`${build}/fdk`) && 'no fdk in this build' }, () => {
  let root, fdk, browser;
  const pages = [];


  before(async () => {
    root = mkdtempSync(join(tmpdir(), `fdk-logpages-${process.pid}-`));
    installDemo(build, source, root, 6, true);
    // The HTTP service, once started, says LOG_LINES lines about the terminal at 10.77.0.12.
    assert.ok(makeHttpServiceLog(root, LOG_LINES), 'the HTTP service\'s command line is in the settings');
    fdk = await startConsole(build, root);
    browser = await launchBrowser();
    for (const [width, height] of [[1280, 800], [1920, 1080]]) {
      const page = await browser.context.newPage();
      await page.setViewportSize({ width, height });
      await page.goto(fdk.url);
      await page.locator('fdk-widget#terminals_widget > fdk-option').first().waitFor();
      pages.push(page);
    }
  });
  after(() => endRun({ browser, fdk, root }));

  const serviceLog = 'fdk-widget#service_log';
  const terminalLog = 'fdk-div[name=panel-logs] fdk-widget[type=logview]';

  // What a page shows of a log: its box, the paint's extent and its text lines (top first), and the
  // scrollbar's value, range and page as the page draws it.
  const shown = (page, log) => page.locator(log).evaluate((host) => {
    const box = host.getBoundingClientRect();
    const layer = host.querySelector('.paint');
    const px = (v) => Number.parseFloat(v) || 0;
    let right = 0, bottom = 0;
    const lines = [];
    for (const d of layer ? layer.children : []) {
      right = Math.max(right, px(d.style.left) + px(d.style.width));
      bottom = Math.max(bottom, px(d.style.top) + px(d.style.height));
      if (d.textContent) lines.push({ top: px(d.style.top), text: d.textContent });
    }
    lines.sort((a, b) => a.top - b.top);
    const bar = host.getRootNode().querySelector('fdk-widget#log_scrollbar');
    const [value, min, max, page] = bar.fdkBar || (bar.dataset.value || '').split(' ').map(Number);
    return { width: Math.round(box.width), height: Math.round(box.height), right, bottom, lines,
             foot: lines.length ? lines[lines.length - 1].text : '', value, min, max, page };
  }, log);

  // The paint fills the box (give or take the pixel the box's rounding takes), a row for every line that
  // fits with the bottom line at its foot, and the scrollbar's page is those lines.
  const fills = (s) => s.width > 0 && Math.abs(s.right - s.width) <= 1 && Math.abs(s.bottom - s.height) <= 1 &&
    s.lines.length === Math.ceil(s.bottom / CELL_HEIGHT) && s.lines.at(-1).top + CELL_HEIGHT === s.bottom &&
    s.page === s.lines.length;
  // At the end of a log of at least `count` lines: the newest line at the foot and the scrollbar at its
  // end.
  const atEnd = (s, count) => fills(s) && s.foot.endsWith(NEWEST) && s.max >= count - 1 && s.value + s.page === s.max;

  // Waits until both pages show `log` as `wanted` says of each and `together` of both; fails naming what
  // each shows.
  const bothShow = async (log, wanted, what, together = () => true) => {
    let last = [];
    const ok = await waitUntil(async () => {
      last = await Promise.all(pages.map((p) => settled(p, () => shown(p, log))));
      return last.every(wanted) && together(last);
    });
    const said = last.map((s, i) => `page ${i} (${s.width}×${s.height}): ${s.lines.length} lines from ` +
      `${s.lines[0]?.text.slice(15)} to ` +
      `${s.foot.slice(15)} at ${s.lines.at(-1)?.top}, paint ${s.right}×${s.bottom}, bar ${[s.value, s.min, s.max, s.page].join(' ')}`);
    assert.ok(ok, `${what}: ${said.join('; ')}`);
    return last;
  };
  const shots = async (name) => {
    if (!process.env.FDK_SCREENSHOTS) return;
    for (const [i, page] of pages.entries())
      await page.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/log-pages-${name}-${i}.png` });
  };

  // The mode and the page are the console's: a click in one page shows them in both.
  const mode = async (id) => {
    const page = pages[0];
    if (!await page.locator(`fdk-button#${id}.currentmode`).count()) await page.locator(`fdk-button#${id}`).click();
    for (const p of pages) await p.locator(`fdk-button#${id}.currentmode`).waitFor();
  };
  const httpService = async () => {
    await mode('tools');
    await pages[0].locator('fdk-widget#utility_widget > fdk-option#httpservice').click();
    for (const p of pages) await p.locator('fdk-div#utility_fill > fdk-div.utility_header', { hasText: 'Служба HTTP' }).waitFor();
  };
  // The HTTP service's page with at least `count` lines in its log, shown at its end in both pages: a
  // case run alone finds the log empty and starts the service, which says its lines.
  const serviceLogOf = async (count) => {
    await httpService();
    // The page knows whether the service runs once one of its buttons is offered.
    await pages[0].locator('fdk-button#service_start:not([st-disabled]), fdk-button#service_stop:not([st-disabled])')
      .first().waitFor();
    const said = (await shown(pages[0], serviceLog)).max >= count - 1;
    if (!said && await pages[0].locator('fdk-button#service_start:not([st-disabled])').count()) {
      await pages[0].locator('fdk-button#service_start').click();
      for (const p of pages) await p.locator('fdk-button#service_stop:not([st-disabled])').waitFor();
    }
    await pages[1].locator('fdk-button#service_logEnd').click();
    return bothShow(serviceLog, (s) => fills(s) && s.max >= count - 1, `the service's log, ${count} lines or more`);
  };
  const terminalLogs = async () => {
    await mode('terminals');
    await pages[0].locator('fdk-widget#terminals_widget > fdk-option[tlgid="00:1A:2B:3C:4D:02"]').click();
    await pages[0].locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:02"]').waitFor();
    await pages[0].locator('fdk-div#main_tabs fdk-div[panel=panel-logs]').click();
    for (const p of pages) await p.locator(terminalLog).waitFor();
  };

  test('each page\'s log fills its own box and shows the newest lines at the end', async () => {
    await httpService();
    await pages[0].locator('fdk-button#service_start:not([st-disabled])').click();
    for (const p of pages) await p.locator('fdk-button#service_stop:not([st-disabled])').waitFor();
    await pages[1].locator('fdk-button#service_logEnd').click();
    const [small, large] = await bothShow(serviceLog, (s) => atEnd(s, LOG_LINES), 'the service\'s log at its end');
    assert.ok(large.height > small.height + 10 * CELL_HEIGHT && large.width > small.width,
              `the pages' logs are of their own sizes: ${small.width}×${small.height}, ${large.width}×${large.height}`);
    await shots('service');

    // The other page's size changes nothing of what a page shows.
    await pages[1].setViewportSize({ width: 1600, height: 900 });
    await bothShow(serviceLog, (s) => atEnd(s, LOG_LINES), 'after the larger page shrank');
    await pages[0].setViewportSize({ width: 1024, height: 700 });
    await bothShow(serviceLog, (s) => atEnd(s, LOG_LINES), 'after the smaller page shrank');
    await pages[0].setViewportSize({ width: 1280, height: 800 });
    await pages[1].setViewportSize({ width: 1920, height: 1080 });
    await bothShow(serviceLog, (s) => atEnd(s, LOG_LINES), 'after both pages took their sizes again');

    // Another log and back: each page keeps its own size.
    await terminalLogs();
    await pages[0].locator('fdk-button#terminals_logEnd').click();
    await bothShow(terminalLog, (s) => fills(s) && s.foot.endsWith(NEWEST) && s.value + s.page === s.max,
                   'the terminal\'s log at its end');
    await shots('terminal');
    await httpService();
    await bothShow(serviceLog, (s) => atEnd(s, LOG_LINES), 'the service\'s log again');

    // The service stopped and started again says its lines again: both pages follow them.
    await pages[1].locator('fdk-button#service_stop').click();
    for (const p of pages) await p.locator('fdk-button#service_start:not([st-disabled])').waitFor();
    await pages[1].locator('fdk-button#service_start').click();
    for (const p of pages) await p.locator('fdk-button#service_stop:not([st-disabled])').waitFor();
    await bothShow(serviceLog, (s) => atEnd(s, 2 * LOG_LINES), 'the log after the service started again');
  });

  test('a click in a page\'s scrollbar pages by the lines that page shows', async () => {
    // The larger page's box was given last: the window is its size.
    await pages[1].setViewportSize({ width: 1920, height: 1000 });
    await serviceLogOf(LOG_LINES);
    const [before] = await bothShow(serviceLog, (s) => atEnd(s, LOG_LINES), 'the log at its end');
    const page = pages[0];
    const [bar, thumb] = await settled(page, async () => [await page.locator('fdk-widget#log_scrollbar').boundingBox(),
      await page.locator('fdk-widget#log_scrollbar .thumb').boundingBox()]);
    await page.mouse.click(bar.x + bar.width / 2, (bar.y + thumb.y) / 2);
    // Each page's foot is the line a page above the end, and its scrollbar's value is that foot's: the
    // page that has the window's size draws its thumb from the document, whose value comes after the
    // paint, so both are waited for.
    const back = `GET line ${LOG_LINES - 1 - before.page}`;
    await bothShow(serviceLog, (s) => fills(s) && s.foot.endsWith(back) && s.value === before.max - before.page - s.page,
                   `a page back from the smaller page: ${back} at the foot, the value ${before.max - before.page} less the page`);
    await shots('paged');
    await pages[1].locator('fdk-button#service_logEnd').click();
    await bothShow(serviceLog, (s) => atEnd(s, before.max + 1), 'the log at its end again');
    await pages[1].locator('fdk-button#service_stop').click();
    await pages[1].locator('fdk-button#service_start:not([st-disabled])').waitFor();
  });

  test('a log scrolled to its top by the smaller page fills each page\'s box from its first line', async () => {
    // The thumb dragged past the top of the smaller page's scrollbar.
    const toTop = async () => {
      const page = pages[0];
      const [bar, thumb] = await settled(page, async () => [await page.locator('fdk-widget#log_scrollbar').boundingBox(),
        await page.locator('fdk-widget#log_scrollbar .thumb').boundingBox()]);
      const x = thumb.x + thumb.width / 2;
      await page.mouse.move(x, thumb.y + thumb.height / 2);
      await page.mouse.down();
      await page.mouse.move(x, bar.y - 20, { steps: 5 });
      await page.mouse.up();
    };
    const first = (s) => s.lines[0]?.text;
    const atTop = (s) => fills(s) && s.value === 0 && s.lines[0].top <= 0;
    await serviceLogOf(LOG_LINES);
    for (const [log, show, name] of [[serviceLog, httpService, 'service'], [terminalLog, terminalLogs, 'terminal']]) {
      await show();
      await toTop();
      // A page's scrollbar can say the top before its paint of the top is in: both pages are waited for
      // until they begin with the same line, the log's first.
      const [small, large] = await bothShow(log, atTop, `the ${name}'s log at its top, both from its first line`,
                                            ([a, b]) => first(a) === first(b));
      assert.ok(large.page > small.page, `each page's scrollbar has its own page: ${small.page}, ${large.page}`);
      await shots(`top-${name}`);
    }
  });
});
