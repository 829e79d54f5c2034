// Who reaches the console through its view, in a real browser: nothing the browser sends to another
// server of this machine opens the console, another user's flood of connections keeps no page from
// loading, nothing another user left in the browser while holding the view's port reaches a later
// console, a tab whose console ended takes nothing from whoever answers on its port next, and a tab
// whose console was stopped or restarted says so.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { consoleInBrowser, installDemo, launchBrowser, pageProtocols, startConsole, startProgram, viewGet, waitUntil } from './browser.mjs';
import { MADE_UP_TEXT, otherUserServers } from './otherUser.mjs';

const build = resolve(process.env.FDK_BUILD_DIR || '../../build/test');
const source = resolve('../..');

// What any page of the tab's origin can read of the tab: its session storage, its address and the
// state of its place in the history.
const sameOrigin = (page) => page.evaluate(() => ({ storage: JSON.stringify({ ...sessionStorage }), href: location.href,
                                                     state: history.state }));

// A raw WebSocket handshake with these extra headers: the status, and the close code when the server
// accepted it and closed it (0 when it kept it open for `keptMs`). A refusal may come late on a loaded
// machine: only a connection that is to stay open is given a short look.
function handshake(url, headers, keptMs = 30000) {
  const u = new URL(url);
  return new Promise((done) => {
    const req = http.request({
      host: '127.0.0.1', port: u.port, path: '/ws', agent: false, setHost: false,
      headers: { Host: u.host, Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
                 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', Origin: u.origin, ...headers },
    });
    req.on('response', (res) => { res.resume(); done({ status: res.statusCode, close: 0 }); });
    req.on('upgrade', (res, socket, head) => {
      let bytes = head;
      const timer = setTimeout(() => { socket.destroy(); done({ status: 101, close: 0 }); }, keptMs);
      const look = () => {
        if (bytes.length < 4 || (bytes[0] & 0x0f) !== 8) return;
        clearTimeout(timer);
        socket.destroy();
        done({ status: 101, close: bytes.readUInt16BE(2) });
      };
      socket.on('data', (d) => { bytes = Buffer.concat([bytes, d]); look(); });
      look();
    });
    req.on('error', () => done({ status: 0, close: 0 }));
    req.end();
  });
}

describe('the view and the rest of this machine', { skip: !existsSync(`${build}/fdk`) && 'no fdk in this build' }, () => {
  let view;
  before(async () => { view = await consoleInBrowser(build, source, 'access'); });
  after(async () => { await view?.close(); });
  const listShown = (page) => page.locator('fdk-widget#terminals_widget > fdk-option').first().waitFor();

  test('nothing the browser sends to another port of this machine opens the console', async () => {
    await listShown(view.page);
    // A server of the test's own on another loopback port records everything it is sent.
    const received = [];
    const other = http.createServer((req, res) => {
      received.push(`${req.method} ${req.url}\n${JSON.stringify(req.headers)}`);
      if (req.url === '/') {
        res.setHeader('Content-Type', 'text/html');
        res.end('<!doctype html><img src="/picture.png"><script>fetch("/data", { credentials: "include" })' +
                '.then(() => { document.title = "fetched"; });</script>');
      } else {
        res.end('x');
      }
    });
    await new Promise((r) => other.listen(0, '127.0.0.1', r));
    const otherUrl = `http://127.0.0.1:${other.address().port}/`;
    try {
      // A page of it in the same browser (its page, an image, a fetch), and the console's own tab led there
      // and back, as a link would.
      const visitor = await view.browser.context.newPage();
      await visitor.goto(otherUrl);
      await waitUntil(async () => (await visitor.title()) === 'fetched');
      await visitor.close();
      await view.page.goto(otherUrl);
      await waitUntil(async () => (await view.page.title()) === 'fetched');
      await view.page.goBack();
      await listShown(view.page);
    } finally {
      other.closeAllConnections();
      await new Promise((r) => other.close(r));
    }
    assert.ok(received.some((r) => r.startsWith('GET /picture.png')) && received.some((r) => r.startsWith('GET /data')));
    const all = received.join('\n');
    const token = new URL(view.fdk.url).searchParams.get('token');
    assert.ok(!all.includes(token), 'the token never reaches another server');
    // Whatever it received, tried as the token, a cookie and a resource key, opens nothing.
    const candidates = new Set([...all.matchAll(/[0-9A-Za-z_-]{16,}/g)].map((m) => m[0]));
    const cookies = received.map((r) => JSON.parse(r.split('\n')[1]).cookie).filter(Boolean);
    for (const c of candidates) {
      assert.equal((await handshake(view.fdk.url, { 'Sec-WebSocket-Protocol': pageProtocols(c) })).close, 4401, c);
      assert.equal((await viewGet(new URL(`/res?k=${c}&w=1&u=a.png`, view.fdk.url).href)).status, 403, c);
    }
    for (const cookie of cookies)
      assert.equal((await handshake(view.fdk.url, { 'Sec-WebSocket-Protocol': 'fdk', Cookie: cookie })).close, 4401, cookie);
    // And the console's own tab came back with its token kept over the visit.
    assert.equal((await handshake(view.fdk.url, { 'Sec-WebSocket-Protocol': pageProtocols(token) }, 3000)).close, 0);
  });

  test('a new tab from the printed URL works, and a reload keeps working', async () => {
    const tab = await view.browser.context.newPage();
    await tab.goto(view.fdk.url);
    await listShown(tab);
    assert.equal(new URL(tab.url()).search, '', 'the token left the address bar');
    await tab.reload();
    await tab.locator('#status.connected').waitFor();
    await listShown(tab);
    await tab.close();
  });

  test('a mistyped path of the run\'s name says what to open, naming neither the name nor the token', async () => {
    const url = new URL(view.fdk.url);
    const token = url.searchParams.get('token');
    const tab = await view.browser.context.newPage();
    await tab.setViewportSize({ width: 1280, height: 800 });
    const response = await tab.goto(`${url.origin}/index.htm?token=${token}`);
    assert.equal(response.status(), 404);
    assert.equal(await tab.locator('h1').innerText(), 'В консоли Fleetdesk нет такой страницы');
    const text = await tab.locator('body').innerText();
    assert.match(text, /Откройте адрес, который консоль напечатала при запуске: http:\/\/…\.localhost:\d+\/\?token=…/);
    assert.match(text, /Open the URL the console printed/);
    for (const secret of [token, url.hostname.split('.')[0]]) assert.ok(!text.includes(secret), secret);
    if (process.env.FDK_SCREENSHOTS) await tab.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/view-not-found.png` });
    await tab.close();
  });

  test('pages load whole while another user floods the view with connections', { skip: process.getuid() !== 0 && 'only root can play another user' }, async () => {
    const port = Number(new URL(view.fdk.url).port);
    // Another user's process opens connections in a loop, holds them and sends nothing.
    const flood = spawn(process.execPath, ['-e', `
      const net = require('node:net');
      const held = [];
      let opened = 0;
      const open = () => {
        const s = net.connect(${port}, '127.0.0.1');
        s.on('connect', () => { if (++opened === 100) process.stdout.write('ready\\n'); });
        s.on('error', () => {});
        held.push(s);
        while (held.length > 900) held.shift().destroy();
        setImmediate(open);
      };
      open();
    `], { uid: 65534, gid: 65534, stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      await new Promise((r, j) => { flood.stdout.once('data', r); flood.once('exit', (c) => j(new Error(`the flood ended: ${c}`))); });
      for (let i = 0; i < 10; ++i) {
        const page = await view.browser.context.newPage();
        const failed = [];
        page.on('requestfailed', (r) => failed.push(`${r.url()}: ${r.failure()?.errorText}`));
        page.on('response', (r) => { if (r.status() >= 400) failed.push(`${r.url()}: ${r.status()}`); });
        await page.goto(view.fdk.url);
        await listShown(page);
        await page.waitForLoadState('networkidle');
        // Every image of every window came: each is judged once it has ended loading, however slowly
        // a busy machine brings it; one that failed has ended too, without its picture.
        const images = await page.evaluate(async () => {
          const all = [];
          const walk = (root) => {
            for (const img of root.querySelectorAll('img')) all.push(img);
            for (const el of root.querySelectorAll('*')) if (el.shadowRoot) walk(el.shadowRoot);
          };
          walk(document);
          await Promise.all(all.map((img) => img.complete || new Promise((ended) => {
            img.addEventListener('load', ended, { once: true });
            img.addEventListener('error', ended, { once: true });
          })));
          return all.map((img) => img.naturalWidth > 0);
        });
        assert.deepEqual(failed, [], `load ${i + 1}`);
        assert.ok(images.length > 0 && images.every(Boolean), `load ${i + 1}: ${images.filter(Boolean).length} of ${images.length} images`);
        await page.close();
      }
    } finally {
      flood.kill('SIGKILL');
    }
  });
});

// Its first console stopped (it said so, 4410) or killed (it said nothing): either way the next run
// refuses the tab's token (4401), and the tab forgets it.
describe('a tab whose console was restarted', () => {
  const stops = [];
  after(async () => {
    for (const stop of stops.reverse()) await stop();
  });

  for (const [how, end] of [
    ['stopped', (first) => first.stop()],
    ['killed', async (first) => { first.child.kill('SIGKILL'); await first.exited; }],
  ]) {
    test(`says that the console was restarted and its new URL must be opened, once the first was ${how}`, async () => {
      const first = await startProgram(`${build}/fdk_view_demo`, []);
      stops.push(() => first.stop());
      const { port, origin } = new URL(first.url);
      const browser = await launchBrowser();
      stops.push(() => browser.close());
      const page = await browser.context.newPage();
      await page.goto(first.url);
      await page.locator('fdk-option#t1').waitFor();
      await end(first);
      await page.locator('#status.lost').waitFor();
      const second = await startProgram(`${build}/fdk_view_demo`, [port]);
      stops.push(() => second.stop());
      const refused = page.locator('#refused');
      await refused.waitFor();
      assert.match(await refused.innerText(), /Консоль Fleetdesk перезапущена[\s\S]*Откройте новый адрес/);
      assert.equal(await page.locator('#status').innerText(), 'Консоль перезапущена');
      assert.deepEqual(await sameOrigin(page), { storage: '{}', href: `${origin}/`, state: null },
                       'the refused token is kept where a page of the same name can read it');
      if (process.env.FDK_SCREENSHOTS) await page.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/view-restarted-${how}.png` });
      // The new URL in the same tab works.
      await page.goto(second.url);
      await page.locator('fdk-option#t1').waitFor();
    });
  }
});

// Once its console has ended, the port is anybody's: another user who answers the tab's WebSocket as
// the console would is neither sent the token nor anything else, and nothing it sends is shown.
describe('a tab whose console ended', () => {
  const stops = [];
  after(async () => {
    for (const stop of stops.reverse()) await stop();
  });

  // A console killed says nothing: its tab cannot know that the token opens nothing any more.
  for (const [how, end, says, known] of [
    ['stopped', (demo) => demo.stop(), /^Консоль остановлена$/, true],
    ['killed', async (demo) => { demo.child.kill('SIGKILL'); await demo.exited; }, /^(Связь потеряна, подключение…|Подключение…)$/, false],
  ]) {
    test(`takes nothing from another user who answers for its console once it was ${how}`, async () => {
      const demo = await startProgram(`${build}/fdk_view_demo`, []);
      stops.push(() => demo.stop());
      const token = new URL(demo.url).searchParams.get('token');
      const browser = await launchBrowser();
      stops.push(() => browser.close());
      const page = await browser.context.newPage();
      await page.goto(demo.url);
      await page.locator('fdk-option#t1').waitFor();
      await end(demo);
      await page.locator('#status:not(.connected)').waitFor();
      // From here on, anything the page shows is seen.
      await page.evaluate((text) => {
        const seen = (window.fdkSeen = { connected: false, shown: false });
        const look = () => {
          if (document.getElementById('status').textContent === 'Подключено') seen.connected = true;
          if (document.body.innerText.includes(text) || document.querySelector('#desk .dialog')) seen.shown = true;
        };
        new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      }, MADE_UP_TEXT);
      const other = await otherUserServers(Number(new URL(demo.url).port));
      stops.push(async () => other.stop());
      const frames = (opcode) => other.got().filter((g) => g.where === 'webSocket' && g.opcode === opcode);
      // Two tries, each closed by the tab: one answered with the state at once, one with a hello whose
      // proof is made up first.
      const tries = () => other.got().filter((g) => g.where === 'webSocket' && g.headers).length;
      await waitUntil(async () => (tries() >= 2 && frames(8).length >= 2) ||
                                  Object.values(await page.evaluate(() => window.fdkSeen)).some(Boolean), 60000);
      const seen = await page.evaluate(() => window.fdkSeen);
      assert.equal(seen.shown, false, 'the tab showed what the other user sent');
      assert.equal(seen.connected, false, 'the tab said Подключено');
      assert.match(await page.locator('#status').innerText(), says);
      if (process.env.FDK_SCREENSHOTS) await page.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/view-${how}.png` });
      if (known) {
        // A reload, or the browser restoring the tab, loads the other user's page under the run's name.
        await page.reload();
        assert.ok(await waitUntil(() => other.got().some((g) => g.where === 'holder')), 'the other user did not serve the reload');
        assert.deepEqual(await sameOrigin(page), { storage: '{}', href: `${new URL(demo.url).origin}/`, state: null },
                         'the other user\'s page finds the token');
      }
      const got = JSON.stringify(other.got());
      assert.ok(!got.includes(token), `the other user was sent the token: ${got.slice(0, 2000)}`);
      assert.deepEqual([...frames(1), ...frames(2)], [], 'the tab sent the other user messages');
      assert.ok(tries() >= 2 && frames(8).length >= 2, `the tab did not try and close twice: ${got.slice(0, 2000)}`);
    });
  }
});

describe('a tab whose console was stopped', { skip: !existsSync(`${build}/fdk`) && 'no fdk in this build' }, () => {
  const stops = [];
  let root;
  after(async () => {
    for (const stop of stops.reverse()) await stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('says so and what to do, and learns from the next run that it was restarted', async () => {
    root = mkdtempSync(join(tmpdir(), `fdk-stopped-${process.pid}-`));
    installDemo(build, source, root);
    const port = await freePort();
    const first = await startConsole(build, root, ['--view-port', String(port)]);
    stops.push(() => first.stop());
    const browser = await launchBrowser();
    stops.push(() => browser.close());
    const page = await browser.context.newPage();
    let tries = 0;
    page.on('websocket', () => { ++tries; });
    await page.goto(first.url);
    await page.locator('fdk-widget#terminals_widget > fdk-option').first().waitFor();
    // As at Ctrl+C.
    first.child.kill('SIGTERM');
    await first.exited;
    const box = page.locator('#stopped');
    await box.waitFor();
    assert.match(await box.innerText(), /Консоль Fleetdesk остановлена[\s\S]*Запустите её снова и откройте новый адрес, который она напечатает[\s\S]*The console was stopped: start it again and open the new URL it prints/);
    assert.equal(await page.locator('#status').innerText(), 'Консоль остановлена');
    assert.equal(await page.locator('#desk fdk-widget, #desk .panel').count(), 0, 'the console\'s windows are gone');
    // It still looks for the next run now and then, and keeps its words meanwhile.
    const stoppedAt = tries;
    assert.ok(await waitUntil(() => tries > stoppedAt, 60000), 'the tab no longer looks for the next run');
    assert.equal(await page.locator('#status').innerText(), 'Консоль остановлена');
    await box.waitFor();
    if (process.env.FDK_SCREENSHOTS) await page.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/view-stopped-console.png` });
    const second = await startConsole(build, root, ['--view-port', String(port)]);
    stops.push(() => second.stop());
    const refused = page.locator('#refused');
    await refused.waitFor({ timeout: 60000 });
    assert.match(await refused.innerText(), /Консоль Fleetdesk перезапущена[\s\S]*Откройте новый адрес/);
    assert.equal(await page.locator('#status').innerText(), 'Консоль перезапущена');
  });
});

// Another user may hold the view's port while no console runs there, and so be an origin in the
// person's browser, leaving a service worker or cookies behind for it.
describe('what another user left in the browser before the console ran', { skip: !existsSync(`${build}/fdk`) && 'no fdk in this build' }, () => {
  const roots = [];
  const stops = [];
  after(async () => {
    for (const stop of stops.reverse()) await stop();
    for (const root of roots) rmSync(root, { recursive: true, force: true });
  });
  const installation = () => {
    const root = mkdtempSync(join(tmpdir(), `fdk-held-${process.pid}-`));
    roots.push(root);
    installDemo(build, source, root);
    return root;
  };
  const console_ = async (root, port) => {
    const fdk = await startConsole(build, root, ['--view-port', String(port)]);
    stops.push(() => fdk.stop());
    return fdk;
  };
  const browser_ = async () => {
    const b = await launchBrowser();
    stops.push(() => b.close());
    return b;
  };
  const others = async (port) => {
    const o = await otherUserServers(port);
    stops.push(async () => o.stop());
    return o;
  };
  // Requests only: the frames of a WebSocket a tab of the console's earlier run opened to the port
  // (it tries again once its console is gone) carry no address.
  const registered = (other) => waitUntil(() => other.got().some((g) => g.url?.startsWith('/registered')));
  // The console's page shows its list, no worker controls it, and nothing the other user's servers
  // were sent holds its token.
  const untouched = async (page, fdk, other) => {
    await page.locator('fdk-widget#terminals_widget > fdk-option').first().waitFor();
    assert.equal(await page.evaluate(() => !!navigator.serviceWorker?.controller), false, 'a worker controls the page');
    const token = new URL(fdk.url).searchParams.get('token');
    const got = JSON.stringify(other.got());
    assert.ok(!got.includes(token), 'the other user saw the token');
    assert.ok(!got.includes(new URL(fdk.url).hostname), `the other user saw the console's origin: ${got.slice(0, 2000)}`);
  };

  test('a worker left on 127.0.0.1 and localhost at the view\'s port by a hidden frame never sees the console', async () => {
    const port = await freePort();
    const other = await others(port);
    const browser = await browser_();
    const visitor = await browser.context.newPage();
    for (const [n, name] of ['127.0.0.1', 'localhost'].entries()) {
      // The frame's page is of the same site, as another user's page on another port of that name is.
      await visitor.goto(`http://${name}:${other.collectorPort}/frame?src=${encodeURIComponent(`http://${name}:${port}/`)}`);
      assert.ok(await waitUntil(() => other.got().filter((g) => g.url?.startsWith('/registered')).length === n + 1),
                `the other user's worker registered on ${name}: ${JSON.stringify(other.got().map((g) => g.url))}`);
    }
    await visitor.close();
    await other.release();
    const fdk = await console_(installation(), port);
    const page = await browser.context.newPage();
    await page.goto(fdk.url);
    await untouched(page, fdk, other);
  });

  test('a worker left on an earlier run\'s origin, reloaded in the person\'s tab, never sees the next run', async () => {
    const port = await freePort();
    const root = installation();
    const first = await console_(root, port);
    const browser = await browser_();
    const page = await browser.context.newPage();
    await page.goto(first.url);
    await page.locator('fdk-widget#terminals_widget > fdk-option').first().waitFor();
    await first.stop();
    await page.locator('#status.lost').waitFor();
    // Another user takes the port at once; the person reloads the tab.
    const other = await others(port);
    await page.reload();
    assert.ok(await registered(other), 'the other user\'s worker registered');
    await other.release();
    const second = await console_(root, port);
    await page.goto(second.url);
    await untouched(page, second, other);
  });

  test('big cookies that a page of another port set for 127.0.0.1 and localhost keep no page from loading', async () => {
    const other = await others(0);
    const browser = await browser_();
    const visitor = await browser.context.newPage();
    await visitor.goto(`${other.collector}/cookies`);
    await visitor.goto(`http://localhost:${other.collectorPort}/cookies`);
    assert.ok((await browser.context.cookies()).length >= 12, 'the cookies were kept');
    await visitor.close();
    const fdk = await console_(installation(), 0);
    await loadsWithoutRefusal(browser, fdk.url);
  });

  test('big cookies that a page of another port set for the run\'s name keep the console loading, and 127.0.0.1 and localhost still say what to open', async () => {
    const other = await others(0);
    const fdk = await console_(installation(), 0);
    const { hostname: name, port } = new URL(fdk.url);
    const browser = await browser_();
    const visitor = await browser.context.newPage();
    // Whoever learns the run's name can set cookies for it from a page of a port of their own.
    for (const host of [name, '127.0.0.1', 'localhost']) await visitor.goto(`http://${host}:${other.collectorPort}/cookies`);
    assert.ok((await browser.context.cookies(fdk.url)).length >= 8, 'the cookies for the run\'s name were kept');
    await visitor.close();
    await loadsWithoutRefusal(browser, fdk.url);
    for (const host of ['127.0.0.1', 'localhost']) {
      const refused = await browser.context.newPage();
      const response = await refused.goto(`http://${host}:${port}/`);
      assert.equal(response.status(), 403, host);
      assert.match(await refused.locator('body').innerText(), /Open the URL the console printed/, host);
      await refused.close();
    }
  });
});

// Opens the console in a new page of the browser: its list shows and none of its requests is refused.
async function loadsWithoutRefusal(browser, url) {
  const page = await browser.context.newPage();
  const failed = [];
  page.on('response', (r) => { if (r.status() >= 400) failed.push(`${r.url()}: ${r.status()}`); });
  await page.goto(url);
  await page.locator('fdk-widget#terminals_widget > fdk-option').first().waitFor();
  await page.waitForLoadState('networkidle');
  assert.deepEqual(failed, []);
  return page;
}

// A port free on both loopback addresses at this moment.
async function freePort() {
  for (;;) {
    const s = net.createServer();
    await new Promise((r) => s.listen(0, '127.0.0.1', r));
    const port = s.address().port;
    await new Promise((r) => s.close(r));
    const free = await new Promise((r) => {
      const six = net.createServer();
      six.once('error', () => r(false));
      six.listen(port, '::1', () => six.close(() => r(true)));
    });
    if (free) return port;
  }
}
