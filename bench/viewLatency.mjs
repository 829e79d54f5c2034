// The browser view's latency on a full fleet: the console runs on an installation of 1024 terminals
// and a browser selects terminals one after another by clicking their list entries. Each time is from
// the click in the page to the frame in which the entry shows as current and the terminal's page
// carries its MAC (both changes applied and painted). Also the bytes that came over the WebSocket for
// each selection, against the whole main document as it first came.
// Usage: node bench/viewLatency.mjs <build folder> [clicks]   (scripts/bench-view.sh runs it)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { installDemo, launchBrowser, startConsole } from '../tests/browser/browser.mjs';

const build = resolve(process.argv[2] || 'build/bench');
const clicks = Number(process.argv[3] || 200);
const source = resolve(new URL('..', import.meta.url).pathname);
const terminals = 1024;

const root = mkdtempSync(join(tmpdir(), `fdk-view-bench-${process.pid}-`));
let fdk, browser;
try {
  installDemo(build, source, root, terminals);
  fdk = await startConsole(build, root);
  browser = await launchBrowser();
  const page = await browser.context.newPage();
  let received = 0, wholeMain = 0;
  page.on('websocket', (ws) => ws.on('framereceived', (f) => {
    const size = Buffer.byteLength(f.payload);
    received += size;
    if (!wholeMain && f.payload.startsWith('{') && f.payload.includes('"whole"') && size > wholeMain) {
      const m = JSON.parse(f.payload);
      if (m.whole && m.whole.t === 'fdk-html' && f.payload.includes('terminals_widget')) wholeMain = size;
    }
  }));
  const started = Date.now();
  await page.goto(fdk.url);
  const entries = page.locator('fdk-widget#terminals_widget > fdk-option[tlgid]');
  await page.waitForFunction((n) => {
    const root = [...document.querySelectorAll('.client')].map((c) => c.shadowRoot).find((r) => r && r.querySelector('fdk-widget#terminals_widget'));
    return root && root.querySelectorAll('fdk-widget#terminals_widget > fdk-option[tlgid]').length >= n;
  }, terminals - 10, { timeout: 120000 });
  const loaded = Date.now() - started;
  const macs = await entries.evaluateAll((els) => els.map((e) => e.getAttribute('tlgid')));

  const times = [], bytes = [];
  for (let i = 0; i < clicks; ++i) {
    const mac = macs[(i * 389 + 17) % macs.length];
    await page.waitForTimeout(30); // what came after the last selection settles
    const before = received;
    const ms = await page.evaluate((mac) => new Promise((done) => {
      const root = [...document.querySelectorAll('.client')].map((c) => c.shadowRoot).find((r) => r && r.querySelector('fdk-widget#terminals_widget'));
      const entry = root.querySelector(`fdk-widget#terminals_widget > fdk-option[tlgid="${mac}"]`);
      const shown = () => entry.hasAttribute('st-current') && root.querySelector(`fdk-div#main_tabs[tlgid="${mac}"]`);
      const t0 = performance.now();
      const observer = new MutationObserver(() => {
        if (!shown()) return;
        observer.disconnect();
        requestAnimationFrame(() => done(performance.now() - t0));
      });
      observer.observe(root, { subtree: true, attributes: true, childList: true });
      entry.dispatchEvent(new MouseEvent('click', { bubbles: true, composed: true, detail: 1 }));
    }), mac);
    times.push(ms);
    await page.waitForTimeout(20);
    bytes.push(received - before);
  }
  times.sort((a, b) => a - b);
  bytes.sort((a, b) => a - b);
  const at = (list, q) => list[Math.min(list.length - 1, Math.floor(q * list.length))];
  console.log(`terminals: ${macs.length} listed; the page showed them ${loaded} ms after loading`);
  console.log(`click to shown, ${clicks} selections: p50 ${at(times, 0.5).toFixed(1)} ms, ` +
              `p95 ${at(times, 0.95).toFixed(1)} ms, max ${times[times.length - 1].toFixed(1)} ms`);
  console.log(`bytes per selection: median ${at(bytes, 0.5)}, p95 ${at(bytes, 0.95)}; the whole main document ` +
              `${wholeMain} bytes (${(100 * at(bytes, 0.5) / wholeMain).toFixed(2)} % at the median)`);
  process.exitCode = at(times, 0.95) < 50 ? 0 : 1;
} finally {
  await browser?.close();
  await fdk?.stop();
  rmSync(root, { recursive: true, force: true });
}
