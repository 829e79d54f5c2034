// The README's demonstration in a browser (scripts/demo-console.sh; root only): the console in its
// namespace finds the simulated terminals of the peer namespace online (their signed announcements
// checked against the installation's key), streams a terminal's log and sends it a command, takes the
// demonstration's comments as typed, runs a remote-control session with the installation's viewer (its
// link clicked as the terminal announces itself), its boot services run as child processes started through the service control, its program log is where
// the README says, and closing the demonstration's terminal (a hang-up of its whole job, twice) ends it
// as Ctrl+C does: the viewer asked to close, the services and the terminals stopped, nothing of the
// console or its viewer left.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chooseTerminal, heldBackPage, installDemo, launchBrowser, paceTimeout, showTab, startDemo, typeInto,
  waitUntil } from './browser.mjs';

const build = resolve(process.env.FDK_BUILD_DIR || '../../build/test');
const source = resolve('../..');
const skip = (!existsSync(`${build}/fdk`) && 'no fdk in this build') ||
             (process.getuid() !== 0 && 'network namespaces need root');

const macs = ['00:1A:2B:3C:4D:01', '00:1A:2B:3C:4D:02', '00:1A:2B:3C:4D:03', '00:1A:2B:3C:4D:04',
              '00:1A:2B:3C:4D:05', '00:1A:2B:3C:4D:06'];

describe('the demonstration in a browser', { skip }, () => {
  let root, demo, browser, held, page, acks, wait;

  // The processes the service control started, from its pid files.
  const servicePids = () => {
    const folder = join(root, 'platform', 'run', 'services');
    if (!existsSync(folder)) return [];
    return readdirSync(folder).filter((n) => n.endsWith('.pid'))
      .map((n) => Number(readFileSync(join(folder, n), 'latin1').split(' ')[0])).filter((pid) => pid > 0);
  };
  // A process that ended but is not reaped yet (its parent was the starter that left) counts as ended.
  const alive = (pid) => {
    try {
      return !/\) [ZX] /.test(readFileSync(`/proc/${pid}/stat`, 'latin1'));
    } catch {
      return false;
    }
  };

  before(async () => {
    root = mkdtempSync(join(tmpdir(), `fdk-demo-${process.pid}-`));
    installDemo(build, source, root, 6, true);
    demo = await startDemo(build, source, root, { ownGroup: true });
    browser = await launchBrowser();
    // What every wait of these tests allows follows how long this machine takes to show the console.
    const started = Date.now();
    held = await heldBackPage(browser.context, demo.url);
    ({ page, acks } = held);
    await page.locator('fdk-widget#terminals_widget > fdk-option').first().waitFor({ timeout: 240000 });
    wait = paceTimeout(Date.now() - started, 1000);
    page.setDefaultTimeout(wait);
    acks.limit = wait;
  });
  after(async () => {
    await browser?.close();
    await demo?.stop();
    if (root) {
      for (const pid of servicePids()) if (alive(pid)) process.kill(pid, 'SIGKILL');
      rmSync(root, { recursive: true, force: true });
    }
  });

  test('the simulated terminals are online', async () => {
    const online = page.locator('fdk-widget#terminals_widget > fdk-option.online');
    await waitUntil(async () => await online.count() === macs.length, wait);
    assert.deepEqual((await online.evaluateAll((o) => o.map((e) => e.getAttribute('tlgid')))).sort(), macs);
  });

  test('a simulated terminal streams its log and answers a command', async () => {
    await page.locator('fdk-widget#terminals_widget > fdk-option[tlgid="00:1A:2B:3C:4D:02"]').click();
    await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:02"]').waitFor();
    await page.locator('fdk-div#main_tabs fdk-div[panel=panel-logs]').click();
    await page.locator('fdk-button#terminals_logStart').click();
    // A line the terminal repeats may be there more than once on a slow run.
    const line = (text) => page.locator('.paint div', { hasText: text }).first();
    await line('Norvex 6.2.80: загрузка завершена').waitFor();
    await page.locator('fdk-button#reboot_terminal').click();
    await line('[fdk.exe] Терминал сейчас будет перегружен.').waitFor();
    assert.equal(await page.locator('.dialog.box').count(), 0, 'no complaint about the terminal');
  });

  test('a terminal\'s parameter opens the options editor: the demonstration\'s files fit its version', async () => {
    await page.locator('fdk-widget#terminals_widget > fdk-option[tlgid="00:1A:2B:3C:4D:03"]').click();
    await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:03"]').waitFor();
    await page.locator('fdk-div#main_tabs fdk-div[panel=panel-templates]').click();
    // No connection is drawn as one the version cannot take.
    await page.locator('fdk-ul#connections > fdk-li[file=terminal-server]').waitFor({ state: 'attached' });
    assert.equal(await page.locator('fdk-ul#connections > fdk-li.error_curr').count(), 0);
    await page.locator('fdk-widget#terminals_templates_options > fdk-option#resolution').dblclick();
    const modal = page.locator('.panel.modal');
    await modal.waitFor();
    assert.match(await modal.locator('.titlebar').innerText(), /Параметры конфигурационного файла 00:1A:2B:3C:4D:03/);
    await modal.locator('fdk-div#option_editor').waitFor({ state: 'attached' });
    await page.keyboard.press('Escape');
    await modal.waitFor({ state: 'detached' });
  });

  const log = () => join(root, 'data', 'logs', 'fdk.log');
  const internalErrors = () => (existsSync(log()) ? readFileSync(log(), 'latin1') : '')
    .split('\n').filter((l) => l.includes('INTERNAL ERROR'));

  test('each of the demonstration\'s comments can be typed into the comment field as it is', async () => {
    const comments = macs.map((mac) => readFileSync(join(root, 'data', 'terminals', mac.replaceAll(':', '.'), 'comment'), 'utf16le')
      .replace(/^\ufeff/, ''));
    await chooseTerminal(page, '00:1A:2B:3C:4D:04');
    await showTab(page, 'panel-dhcp');
    const field = page.locator('input#terminal_comment');
    for (const comment of comments) {
      // Emptied, then the whole comment given at once as a paste gives it, through the field's filter.
      await acks.taken('type', () => field.fill(''));
      await acks.taken('type', () => field.fill(comment));
      assert.equal(await field.inputValue(), comment, 'the field took the comment as it is');
    }
    await page.locator('fdk-button#terminals_dhcp_restore').click();
    await page.locator('fdk-button#terminals_dhcp_save[st-disabled]').waitFor();
  });

  // What the console and its viewers did, for a step that did not come: the log's last lines, the
  // viewers' transcripts and the page's windows.
  const story = async () => {
    const viewerFolder = join(root, 'platform', 'viewer');
    const transcripts = existsSync(viewerFolder)
      ? readdirSync(viewerFolder).filter((n) => n.endsWith('.transcript'))
        .map((n) => `${n}: ${JSON.stringify(readFileSync(join(viewerFolder, n), 'utf8'))}`) : [];
    const windows = await page.locator('section.panel .titlebar, .dialog.box').allInnerTexts();
    const lines = existsSync(log()) ? readFileSync(log(), 'latin1').split('\n').slice(-30) : [];
    return `\nviewers: ${transcripts.join('; ') || 'none'}\nwindows: ${JSON.stringify(windows)}\nlog:\n${lines.join('\n')}`;
  };

  // A terminal's remote-control link clicked and the password given: the viewer takes it and stays open,
  // its session said in the terminal's log. `announced`: the click waits on its way to the console while
  // the terminal announces itself again (it does every half minute), as a click may on a busy network.
  const openViewer = async (announced = false) => {
    if (!(await page.locator('fdk-button#terminals.currentmode').count())) await page.locator('fdk-button#terminals').click();
    await chooseTerminal(page, '00:1A:2B:3C:4D:01');
    await showTab(page, 'panel-logs');
    const link = page.locator('fdk-a[href="dexlink:10.77.0.11"]');
    if (announced) {
      const shownLink = () => link.evaluate((e) => e.fdkId);
      const clicked = await shownLink();
      held.hold();
      try {
        await link.click();
        // A row drawn again would show at once; one that shows the same keeps the link clicked.
        await waitUntil(async () => await shownLink() !== clicked, 35000);
      } finally {
        held.pass();
      }
      assert.equal(await shownLink(), clicked, 'the terminal\'s row was drawn again as it announced itself');
    } else {
      await acks.taken('click', () => link.click());
    }
    const window = page.locator('section.panel', { has: page.locator('input#DexlinkPassword') });
    await waitUntil(async () => await window.count() > 0 || internalErrors().length > 0, wait);
    assert.deepEqual(internalErrors(), [], 'the viewer was started');
    assert.ok(await window.count() > 0, `the password window shows: ${await story()}`);
    await typeInto(window.locator('input#DexlinkPassword'), 'demo-secret');
    if (process.env.FDK_SCREENSHOTS) await page.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/demo-password.png` });
    await window.locator('fdk-button#password_ok').click();
    await window.waitFor({ state: 'detached' });
    // The next viewer is answered, and its session says so in the terminal's log.
    await page.locator('fdk-div[name=panel-logs] .paint div', { hasText: 'Dexlink: пароль принят, сеанс открыт' }).waitFor();
  };
  test('a terminal\'s remote-control link, clicked as the terminal announces itself, opens the password window, no internal error logged, and the viewer takes the password',
       () => openViewer(true));

  test('the boot services run and log', async () => {
    await page.locator('fdk-button#tools').click();
    await page.locator('fdk-widget#utility_widget > fdk-option#tftpservice').click();
    await page.locator('fdk-div#utility_fill > fdk-div.utility_header', { hasText: 'Служба TFTP' }).waitFor();
    // Running: stop is the button offered.
    await page.locator('fdk-button#service_stop:not([st-disabled])').waitFor();
    assert.ok(await page.locator('fdk-button#service_start').evaluate((e) => e.hasAttribute('st-disabled')));
    // The service says so every 16 s: by now the log may hold it more than once.
    await page.locator('fdk-widget#service_log .paint div', { hasText: 'TFTP service running' }).first().waitFor();
    assert.equal(servicePids().filter(alive).length, 4, 'four boot service processes');
  });

  test('nothing done so far, the tools mode included, logs an internal error', async () => {
    // The tools mode is open (the test before opens it too): its timers run a few times meanwhile.
    if (!(await page.locator('fdk-button#tools.currentmode').count())) await page.locator('fdk-button#tools').click();
    await page.locator('fdk-button#tools.currentmode').waitFor({ state: 'attached' });
    await waitUntil(() => internalErrors().length > 0, 3000);
    assert.deepEqual(internalErrors(), []);
  });

  test('the README says where the program log is, beside the run command', () => {
    const readme = readFileSync(join(source, 'README.md'), 'utf8');
    const run = readme.slice(readme.indexOf('\n## Running the console'), readme.indexOf('\n### The browser view'));
    const named = run.match(/program log is the installation's `([^`]+)`/);
    assert.ok(named, 'the run command\'s section names the program log');
    assert.ok(existsSync(join(root, named[1])), `${named[1]} is the program log the demonstration writes`);
  });

  // The processes of the demonstration: every one with the installation in its environment that has not
  // ended (the console, its viewer, the boot services, the simulated terminals).
  const demoProcesses = () => readdirSync('/proc').filter((n) => /^\d+$/.test(n)).filter((pid) => {
    try {
      const environment = readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
      return environment.includes(`FDK_PLATFORM_ROOT=${root}/platform`) && alive(Number(pid));
    } catch {
      return false;
    }
  }).map((pid) => `${pid} ${readFileSync(`/proc/${pid}/comm`, 'latin1').trim()}`);

  test('closing the demonstration\'s terminal ends it as Ctrl+C does: the viewer closed, nothing left', async () => {
    const viewers = () => demoProcesses().filter((p) => p.endsWith(' dexlink'));
    if (!viewers().length) await openViewer();
    assert.ok(await waitUntil(() => viewers().length > 0, wait), 'a viewer is open');
    const viewerFolder = join(root, 'platform', 'viewer');
    // The kernel hangs up the terminal's whole job, and its shell passes on another hang-up as it goes.
    const group = demo.child.pid;
    process.kill(-group, 'SIGHUP');
    await new Promise((r) => setTimeout(r, 300));
    try { process.kill(-group, 'SIGHUP'); } catch { /* the job has ended */ }
    const result = await demo.exited; // the namespaces it was given go with demo.stop, after all tests
    assert.equal(result.code, 129, 'the demonstration ended on the hang-up, after its clean-up');
    // The viewer, let go by the console once its window has closed, may take a moment more to end.
    await waitUntil(() => demoProcesses().length === 0, wait);
    assert.deepEqual(demoProcesses(), [], 'no process of the demonstration is left');
    // The viewer was asked to close its window; it did not just lose its input.
    const transcripts = readdirSync(viewerFolder).filter((n) => n.endsWith('.transcript'))
      .map((n) => readFileSync(join(viewerFolder, n), 'utf8'));
    assert.ok(transcripts.some((t) => t.includes('\nwindow\nclosed\n')),
              `a viewer's window was closed: ${transcripts}`);
    // Neither the console nor its viewer leaves its windows' list or its socket behind; the console's log
    // pipe and instance mailslot went with their lock files.
    for (const kind of ['desktop', 'pipe', 'mailslot']) {
      const folder = join(root, 'platform', 'run', kind);
      assert.deepEqual(existsSync(folder) ? readdirSync(folder) : [], [], `nothing left in run/${kind}`);
    }
  });
});
