// The browser view while a local process without the token holds 200 slow connections to it, each
// sending a request head a byte a second and opened again whenever the server closes it: the time of
// the open page's actions (a click on a terminal to its entry shown as current with its page opened)
// before and meanwhile, and the time a new page takes to load meanwhile; then 50 pages of one browser
// at once, each loaded and its action taken. Fails when a new page takes 5 s or more, or when any of
// the 50 pages does not work.
// Usage: node bench/viewUnderLoad.mjs <build folder> [clicks]   (scripts/bench-view-load.sh runs it)
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { installDemo, launchBrowser, startConsole } from '../tests/browser/browser.mjs';

const build = resolve(process.argv[2] || 'build/bench');
const clicks = Number(process.argv[3] || 40);
const source = resolve(new URL('..', import.meta.url).pathname);
const slowCount = 200;
const pageCount = 50;

const at = (list, q) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(q * list.length))];
const figures = (list) => `p50 ${at(list, 0.5).toFixed(1)} ms, p95 ${at(list, 0.95).toFixed(1)} ms, ` +
  `max ${Math.max(...list).toFixed(1)} ms`;

// The terminals list of a page and a click on one of its entries, timed to the frame that shows it.
const listShown = (page) => page.waitForFunction(() => {
  const root = [...document.querySelectorAll('.client')].map((c) => c.shadowRoot).find((r) => r && r.querySelector('fdk-widget#terminals_widget'));
  return root && root.querySelectorAll('fdk-widget#terminals_widget > fdk-option[tlgid]').length >= 6;
}, null, { timeout: 120000 });

const clickTime = (page, mac) => page.evaluate((mac) => new Promise((done) => {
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

async function clickTimes(page, macs, count) {
  const times = [];
  for (let i = 0; i < count; ++i) {
    await page.waitForTimeout(20);
    times.push(await clickTime(page, macs[i % macs.length]));
  }
  return times;
}

// Slow peers without the token: each sends a head a byte a second and opens again once closed.
function holdSlowPeers(port, count) {
  const head = `GET / HTTP/1.1\r\nHost: ${new URL(fdk.url).host}\r\nUser-Agent: slow\r\nX-Padding: ${'x'.repeat(4000)}\r\n\r\n`;
  const peers = new Set();
  let opened = 0, stopping = false;
  const open = () => {
    if (stopping) return;
    const socket = net.connect(port, '127.0.0.1');
    let sent = 0;
    const timer = setInterval(() => { if (sent < head.length) socket.write(head[sent++]); }, 1000);
    ++opened;
    peers.add(socket);
    socket.on('error', () => {});
    socket.on('data', () => {});
    socket.on('close', () => {
      clearInterval(timer);
      peers.delete(socket);
      setTimeout(open, 10);
    });
  };
  for (let i = 0; i < count; ++i) open();
  return {
    held: () => peers.size,
    opened: () => opened,
    stop: () => { stopping = true; for (const s of peers) s.destroy(); },
  };
}

const root = mkdtempSync(join(tmpdir(), `fdk-view-load-${process.pid}-`));
let fdk, browser, slow;
try {
  installDemo(build, source, root);
  fdk = await startConsole(build, root);
  const port = Number(new URL(fdk.url).port);
  browser = await launchBrowser();
  const page = await browser.context.newPage();
  let started = Date.now();
  await page.goto(fdk.url);
  await listShown(page);
  const firstLoad = Date.now() - started;
  const macs = await page.evaluate(() => {
    const root = [...document.querySelectorAll('.client')].map((c) => c.shadowRoot).find((r) => r && r.querySelector('fdk-widget#terminals_widget'));
    return [...root.querySelectorAll('fdk-widget#terminals_widget > fdk-option[tlgid]')].map((e) => e.getAttribute('tlgid'));
  });
  const quiet = await clickTimes(page, macs, clicks);

  slow = holdSlowPeers(port, slowCount);
  await new Promise((r) => setTimeout(r, 3000));
  const heldAtStart = slow.held();
  const loaded = await clickTimes(page, macs, clicks);
  const loads = [];
  for (let i = 0; i < 5; ++i) {
    const fresh = await browser.context.newPage();
    started = Date.now();
    await fresh.goto(fdk.url);
    await listShown(fresh);
    loads.push(Date.now() - started);
    await fresh.close();
  }
  const heldAtEnd = slow.held();

  // Fifty pages of the browser at once (the slow peers still held), each loaded and its action taken.
  started = Date.now();
  const pages = await Promise.all(Array.from({ length: pageCount }, () => browser.context.newPage()));
  await Promise.all(pages.map(async (p) => { await p.goto(fdk.url); await listShown(p); }));
  const fiftyLoaded = Date.now() - started;
  started = Date.now();
  const fiftyClicks = [];
  for (let i = 0; i < pages.length; ++i) fiftyClicks.push(await clickTime(pages[i], macs[i % macs.length]));
  // Every page shows the last selection: each follows what the others do.
  const last = macs[(pages.length - 1) % macs.length];
  await Promise.all(pages.map((p) => p.waitForFunction((mac) => {
    const root = [...document.querySelectorAll('.client')].map((c) => c.shadowRoot).find((r) => r && r.querySelector('fdk-widget#terminals_widget'));
    return root.querySelector(`fdk-widget#terminals_widget > fdk-option[tlgid="${mac}"][st-current]`);
  }, last, { timeout: 60000 })));
  const fiftyActions = Date.now() - started;

  console.log(`the first page loaded in ${firstLoad} ms`);
  console.log(`click to shown, ${clicks} clicks, quiet: ${figures(quiet)}`);
  console.log(`slow peers without the token: ${heldAtStart} held (${heldAtEnd} at the end, ${slow.opened()} opened in all)`);
  console.log(`click to shown, ${clicks} clicks, with them held: ${figures(loaded)}`);
  console.log(`a new page loaded, with them held: ${loads.map((t) => `${t} ms`).join(', ')}`);
  console.log(`${pageCount} pages at once, with them held: all loaded in ${fiftyLoaded} ms; a click in each ` +
              `${figures(fiftyClicks)}; all ${pageCount} showing the last selection ${fiftyActions} ms after the first click`);
  process.exitCode = Math.max(...loads) < 5000 ? 0 : 1;
} finally {
  slow?.stop();
  await browser?.close();
  await fdk?.stop();
  rmSync(root, { recursive: true, force: true });
}
