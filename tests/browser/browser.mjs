// Shared by the browser tests and the screenshot script: Debian's chromium driven by Playwright (never
// a downloaded browser), and programs that print the view's URL on their first line.
import { execFileSync, spawn } from 'node:child_process';
import { createHash, createHmac, randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.FDK_CHROMIUM || '/usr/bin/chromium';

// A fresh profile each time, removed on close. Scrollbars take their room as in a person's browser
// (headless hides them by default), so a layout that has none to spare shows it.
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), `fdk-chromium-${process.pid}-`));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1400, height: 1000 },
    ignoreDefaultArgs: ['--hide-scrollbars'],
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const close = async () => {
    await context.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}

// Starts a program and waits for the URL it prints, for as long as it runs: a loaded machine takes long
// to start a sanitized console, and only one that hangs waits out the five minutes. `stop` ends it (its
// standard input closes first). With `keepErrors` its standard error is kept, `errors()`, as well as
// passed on.
export function startProgram(command, args, { keepErrors = false, ...options } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ['pipe', 'pipe', keepErrors ? 'pipe' : 'inherit'], ...options });
    let out = '', errors = '';
    child.stderr?.on('data', (d) => { errors += d; process.stderr.write(d); });
    const timer = setTimeout(() => reject(new Error(`${command} printed no URL`)), options.timeout || 300000);
    child.on('exit', (code) => reject(new Error(`${command} ended with ${code} before its URL: ${out}`)));
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/fdk-[0-9a-f]+\.localhost(?::\d+)?\/\?token=[0-9a-f]+/);
      if (m) {
        clearTimeout(timer);
        child.removeAllListeners('exit');
        const exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
        const stop = async () => {
          child.stdin.end();
          const t = setTimeout(() => child.kill('SIGTERM'), 10000);
          const result = await exited;
          clearTimeout(t);
          return result;
        };
        resolve({ url: m[0], child, stop, output: () => out, errors: () => errors, exited });
      }
    });
  });
}

// The console on an installation of its own, in a network namespace of its own (a user namespace
// first when not root) unless `extraArgs` names one with --netns, its view on this namespace's loopback
// (on a free port unless `extraArgs` names one with --view-port).
export async function startConsole(build, root, extraArgs = [], extraEnv = {}) {
  const fdk = `${build}/fdk`;
  const args = [...(extraArgs.includes('--view-port') ? [] : ['--view-port', '0']),
                ...(extraArgs.includes('--netns') ? [] : ['--netns', 'new']), ...extraArgs];
  const asRoot = process.getuid && process.getuid() === 0;
  const env = { ...process.env, ...extraEnv, FDK_PLATFORM_ROOT: `${root}/platform` };
  if (asRoot) return startProgram(fdk, args, { env });
  // Its run-time folder checked before the user namespace is entered, as scripts/demo-console.sh does.
  const checked = execFileSync(fdk, ['--check-runtime-folder'], { env, encoding: 'latin1' }).trim();
  return startProgram('unshare', ['--user', '--map-root-user', fdk, ...args],
                      { env: { ...env, FDK_RUNTIME_FOLDER: checked } });
}

// The README's demonstration (scripts/demo-console.sh; root only): the console in a namespace of its
// own, its boot services running, and the simulated terminals in a peer namespace. Both namespaces are
// made here (scripts/demo-netns.sh names them as no other run does, and removes them itself should it
// fail) and removed by `stop`. With `ownGroup` the script leads a process group of its own, as a
// terminal's job does, so that the group can be hung up; with `keepErrors` what it says on its standard
// error is kept (startProgram).
export async function startDemo(build, source, root, { ownGroup = false, keepErrors = false } = {}) {
  const [namespace, peer] = execFileSync(`${source}/scripts/demo-netns.sh`,
    ['fdk-demo', '10.77.0.1/24', 'fdk-terminals'], { encoding: 'latin1' })
    .trim().split(' ');
  const removeNamespaces = () => {
    for (const name of [namespace, peer]) {
      try { execFileSync('ip', ['netns', 'delete', name], { stdio: 'ignore' }); } catch { /* gone */ }
    }
  };
  try {
    const inode = execFileSync('stat', ['-L', '-c', '%i', `/run/netns/${namespace}`], { encoding: 'latin1' }).trim();
    const env = { ...process.env, FDK_PLATFORM_ROOT: `${root}/platform`, FDK_DEMO_NETNS: namespace,
                  FDK_DEMO_PEER_NETNS: peer, FDK_TEST_NETNS: `net:[${inode}]` };
    const demo = await startProgram(`${source}/scripts/demo-console.sh`, [`${build}/fdk`, '0'],
                                    { env, detached: ownGroup, keepErrors });
    // The script ends its console and peers on TERM, as on Ctrl+C.
    const stop = async () => {
      demo.child.kill('SIGTERM');
      const result = await demo.exited;
      removeNamespaces();
      return result;
    };
    return { ...demo, stop, namespace, peer };
  } catch (e) {
    removeNamespaces();
    throw e;
  }
}

// A demonstration installation under `root` (fdk_demo_install), with `terminals` terminals and, when
// asked, its simulated peers as scripts/demo-start.sh installs them: the boot service simulator as its
// four boot services and the viewer simulator as its remote-control viewer.
export function installDemo(build, source, root, terminals = 6, peers = false) {
  const args = [`${root}/platform`, `${root}/prog`, `${root}/data`, `${source}/skin`,
    `${build}/tools/spec-6.2.80.so`, String(terminals)];
  if (peers) args.push(`${build}/tools/fdk_boot_service`, `${build}/tools/fdk_viewer_sim`);
  execFileSync(`${build}/tools/fdk_demo_install`, args, { stdio: 'ignore' });
}

// Boot services the console started run in sessions of their own: none outlives the test.
export function stopServices(root) {
  const folder = join(root, 'platform', 'run', 'services');
  if (!existsSync(folder)) return;
  for (const name of readdirSync(folder).filter((n) => n.endsWith('.pid'))) {
    const pid = Number(readFileSync(join(folder, name), 'latin1').split(' ')[0]);
    try { if (pid > 0) process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
  }
}

// The end of a test's run: the browser closed, the console stopped, the boot services it started
// killed and its installation folder removed. Each may be missing when the set-up failed part-way.
export async function endRun({ browser, fdk, root }) {
  await browser?.close();
  await fdk?.stop();
  if (root) {
    stopServices(root);
    rmSync(root, { recursive: true, force: true });
  }
}

// The demonstration's HTTP service, once started, says `lines` lines ("GET line 0" ...) about the
// terminal at 10.77.0.12: its log and that terminal's. False when its command line is not in the settings.
export function makeHttpServiceLog(root, lines) {
  const hive = join(root, 'platform', 'machine', 'HKLM.reg');
  const settings = readFileSync(hive, 'utf8');
  const logging = settings.replace(/(--service HTTP) --count 0 [^\n]*"$/m,
                                   `$1 --count ${lines} --line \\"[10.77.0.12] GET line {n}\\""`);
  if (logging === settings) return false;
  writeFileSync(hive, logging);
  return true;
}

// Waits until `check` (a function, async or not) gives a true value, looking every 50 ms for at most
// `limit` ms: long enough for a sanitizer build on a loaded machine, and only a failing test waits it
// out. The last value `check` gave.
export async function waitUntil(check, limit = 30000) {
  const end = Date.now() + limit;
  for (;;) {
    const value = await check();
    if (value || Date.now() >= end) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
}

// What `read` gives (boxes, a picture's ink, anything the page shows, measured) once it has settled:
// the same twice in a row, two animation frames apart, within `limit` ms. A window is placed and sized,
// a resize followed, a paint drawn and an image loaded in steps of their own, so a read right after
// something became visible may catch it between them. Fails naming the last two reads where it never
// settles.
export async function settled(page, read, limit = 30000) {
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  let before = await read(), now;
  const same = await waitUntil(async () => {
    await frames();
    now = await read();
    if (isDeepStrictEqual(before, now)) return true;
    before = now;
    return false;
  }, limit);
  if (!same) throw new Error(`what the page shows did not settle in ${limit} ms: ${JSON.stringify(before)}, then ${JSON.stringify(now)}`);
  return now;
}

// The box of what `locator` finds once it has settled (null while it is not shown).
export const settledBox = (locator, limit) => settled(locator.page(), () => locator.boundingBox(), limit);

// The console's acknowledgements of what `page` sends, watched from inside the page (set up before it
// loads). The page numbers every action; the console sends the number back once it has taken the
// action and sent what it changed, boxes included. `taken(what, act)` does `act` (a click, say) and
// waits until the page has handled the console's acknowledgement of the next action of kind `what` it
// sends: what the action did is done then, or its box is up. A failure says which step broke: the page
// sent nothing, its connection closed, or the console did not answer.
export async function acknowledgements(page) {
  await page.addInitScript(() => {
    const seen = (window.fdkTestActions = { sent: [], acked: new Set(), connections: 0, closed: 0 });
    const Native = window.WebSocket;
    window.WebSocket = class extends Native {
      constructor(...args) {
        super(...args);
        const c = ++seen.connections; // each connection numbers afresh
        const send = this.send.bind(this);
        this.send = (data) => {
          try { const m = JSON.parse(data); if (m.n) seen.sent.push({ a: m.a, n: m.n, c }); } catch { /* not ours */ }
          return send(data);
        };
        // Registered after the handler the page sets on the new socket, so it sees an acknowledgement
        // once the page has handled it.
        setTimeout(() => this.addEventListener('message', (e) => {
          try { const m = JSON.parse(e.data); if (m.t === 'ack') seen.acked.add(`${c}:${m.n}`); } catch { /* not ours */ }
        }), 0);
        this.addEventListener('close', () => { ++seen.closed; });
      }
    };
  });
  const look = (from, what) => page.evaluate(({ from, what }) => {
    const seen = window.fdkTestActions;
    const action = seen.sent.slice(from).find((m) => m.a === what);
    return { action, acked: !!action && seen.acked.has(`${action.c}:${action.n}`), closed: seen.closed };
  }, { from, what });
  const acks = { limit: 30000 }; // how long an acknowledgement is waited for; a slow machine sets more
  acks.taken = async (what, act) => {
    const { from, closed } = await page.evaluate(() => ({ from: window.fdkTestActions.sent.length,
                                                          closed: window.fdkTestActions.closed }));
    await act();
    let last;
    if (await waitUntil(async () => (last = await look(from, what)).acked, acks.limit)) return;
    const lost = last.closed > closed ? ': the page\'s connection closed meanwhile' : '';
    throw new Error(last.action ? `the console did not acknowledge ${what} ${last.action.n}${lost}`
                                : `the page sent no ${what}${lost}`);
  };
  return acks;
}

// Keys for `page`, in order: a key's name ("Control+A") is pressed, other text typed, and `{ ime }`
// committed without keys, as an input method or an on-screen keyboard does.
export async function play(page, keys) {
  for (const k of keys) {
    if (k.ime) await page.keyboard.insertText(k.ime);
    else await (/^[A-Z][A-Za-z+]+$/.test(k) ? page.keyboard.press(k) : page.keyboard.type(k));
  }
}

// The id of the element the browser's focus is in, through the windows' shadow roots.
export const focusedId = (page) => page.evaluate(() => {
  let at = document.activeElement;
  while (at?.shadowRoot?.activeElement) at = at.shadowRoot.activeElement;
  return at?.id;
});

// A new page of `context` at `url` whose messages to the console can be held back: `hold()` keeps what
// it sends from then on, `pass(count)` lets the first `count` kept go, `pass()` all of them and what
// comes after; `kinds()` names those kept. `answered(n)` waits until the console has answered message
// `n`, the last the page sent without one; `pass` gives the number of the last message it let go.
// `acks` are the page's `acknowledgements`.
export async function heldBackPage(context, url) {
  const page = await context.newPage();
  const acks = await acknowledgements(page);
  let toConsole = null, stash = null;
  await page.routeWebSocket(/\/ws$/, (ws) => {
    toConsole = ws.connectToServer();
    ws.onMessage((m) => (stash ? stash.push(m) : toConsole.send(m)));
  });
  await page.goto(url);
  return {
    page, acks,
    hold: () => { stash = []; },
    kinds: () => stash.map((m) => JSON.parse(m).a),
    pass: (count) => {
      const going = stash.splice(0, count ?? stash.length);
      if (count === undefined) stash = null;
      for (const m of going) toConsole.send(m);
      return going.length ? JSON.parse(going.at(-1)).n : undefined;
    },
    answered: (n) => waitUntil(() => page.evaluate((n) => {
      const seen = window.fdkTestActions;
      return seen.acked.has(`${seen.connections}:${n ?? seen.sent.at(-1).n}`);
    }, n)),
  };
}

// How long a test waits for what the page shows on this machine: 30 s, as much longer as the machine
// showed itself slower than an idle one, when a step an idle machine does in `idleMs` took `tookMs`.
export function paceTimeout(tookMs, idleMs) {
  return Math.max(30000, Math.round(30000 * tookMs / idleMs));
}

// A terminal chosen in the list, once its page shows it.
export async function chooseTerminal(page, mac) {
  await page.locator(`fdk-widget#terminals_widget > fdk-option[tlgid="${mac}"]`).click();
  await page.locator(`fdk-div#main_tabs[tlgid="${mac}"]`).waitFor();
}

// A tab of the terminal's page made current.
export async function showTab(page, panel) {
  await page.locator(`fdk-div#main_tabs fdk-div[panel=${panel}]`).click();
  await page.locator(`fdk-div#main_tabs fdk-div[panel=${panel}][st-current]`).waitFor();
}

// Types into a field of a window as a person does: a click into it, then the text.
export async function typeInto(field, text) {
  await field.click();
  await field.fill(text);
}

// The hashed-password text the console makes of `typed` on the installation under `root`: MD5 of the
// inner MD5, the installation's separator byte and the first 16 bytes typed, in lower-case hex.
export function passwordHashText(root, typed) {
  const hive = readFileSync(`${root}/platform/machine/HKLM.reg`, 'latin1');
  const separator = Number.parseInt(hive.match(/"PasswordHashSeparator"=dword:([0-9a-f]{8})/)[1], 16);
  const bytes = Buffer.from(typed, 'latin1').subarray(0, 16);
  const inner = createHash('md5').update(bytes).digest();
  return createHash('md5').update(Buffer.concat([inner, Buffer.from([separator]), bytes])).digest('hex');
}

// The console on a demonstration installation of its own, in a fresh folder named for `name`, shown in
// a new page; `prepare(root)` may change the installation before the console starts. `close` ends the
// browser and the console, kills the boot services and removes the folder.
export async function consoleInBrowser(build, source, name, prepare) {
  const root = mkdtempSync(join(tmpdir(), `fdk-${name}-${process.pid}-`));
  let fdk, browser;
  const close = () => endRun({ browser, fdk, root });
  try {
    installDemo(build, source, root);
    if (prepare) prepare(root);
    fdk = await startConsole(build, root);
    browser = await launchBrowser();
    const page = await browser.context.newPage();
    await page.goto(fdk.url);
    return { root, fdk, browser, page, close };
  } catch (e) {
    await close();
    throw e;
  }
}

// A configuration file's bytes as the console keeps them: UTF-16LE after its byte order mark.
export const configFileBytes = (text) => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]);

// A request to the view's port on 127.0.0.1 with exactly these headers, so that Host and Origin can be
// what a hostile page would send, and because node does not resolve names under localhost as browsers
// do. Resolves to the status and the headers; status 0 when the connection failed.
function loopbackRequest(url, path, headers) {
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port: new URL(url).port, path, headers, setHost: false, agent: false });
    req.on('response', (res) => { res.resume(); resolve({ status: res.statusCode, headers: res.headers }); });
    req.on('upgrade', (res, socket) => { socket.destroy(); resolve({ status: res.statusCode, headers: res.headers }); });
    req.on('error', () => resolve({ status: 0, headers: {} }));
    req.end();
  });
}

// The WebSocket protocols a page of the console offers: a fresh nonce and its proof of it under `token`.
export function pageProtocols(token) {
  const nonce = randomBytes(16).toString('hex');
  return `fdk, fdk-nonce.${nonce}, fdk-proof.${createHmac('sha256', token).update(`fdk page ${nonce}`).digest('hex')}`;
}

// A GET of one of the view's own addresses, with the address's own Host.
export function viewGet(url) {
  const u = new URL(url);
  return loopbackRequest(url, u.pathname + u.search, { Host: u.host });
}

// A raw request's status.
export async function rawRequest(url, { path = '/', headers = {} } = {}) {
  return (await loopbackRequest(url, path, headers)).status;
}

