// A console that another copy takes over (root only): the demonstration's console runs with its page
// open, a second copy started on the same installation asks it to give way, and the page's person
// answers OK, or the demonstration is ended (TERM, as Ctrl+C) while the question is open. Either way the
// console ends its own way, as on Ctrl+C: its page is told that it was stopped (close code 4410) before
// its socket ends. The demonstration then leaves the boot services running for the copy that took over,
// which holds the installation's instance mailslot. A request whose asker no longer waits is not given
// way to: the question closes after its half minute and the console runs on.
// A later run of the demonstration on the installation that copy holds starts no boot service and asks
// on its page whether to take over: where it does not (No, Yes and the copy's person keeps the
// installation, or Esc while it waits), it ends and leaves the copy's boot services running, and says so,
// and its page says why it stopped; where it does, it says so, starts those that are stopped, every one
// of them sends its log to the run's console, and its own end stops them all.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { installDemo, launchBrowser, startDemo, stopServices, waitUntil } from './browser.mjs';

const build = resolve(process.env.FDK_BUILD_DIR || '../../build/test');
const source = resolve('../..');
const skip = (!existsSync(`${build}/fdk`) && 'no fdk in this build') ||
             (process.getuid() !== 0 && 'network namespaces need root');

describe('a console that another copy takes over', { skip }, () => {
  const runs = [];
  after(async () => {
    for (const run of runs) {
      await run.browser?.close();
      for (const copy of run.copies ?? []) {
        if (copy.child.exitCode === null && copy.child.signalCode === null) {
          copy.child.kill('SIGTERM');
          await copy.ended;
        }
      }
      for (const demo of [run.demo, ...(run.later ?? [])]) await demo?.stop();
      if (run.root) {
        stopServices(run.root);
        rmSync(run.root, { recursive: true, force: true });
      }
    }
  });

  // The boot services' processes that run, from the service control's pid files.
  const runningServices = (root) => {
    const folder = join(root, 'platform', 'run', 'services');
    if (!existsSync(folder)) return [];
    return readdirSync(folder).filter((n) => n.endsWith('.pid'))
      .map((n) => Number(readFileSync(join(folder, n), 'latin1').split(' ')[0])).filter((pid) => {
        try {
          return pid > 0 && !/\) [ZX] /.test(readFileSync(`/proc/${pid}/stat`, 'latin1'));
        } catch {
          return false;
        }
      });
  };

  // A process that holds the local name at `path` as a console holding it does (an exclusive flock on
  // its lock file, then a write lock of the open file on the whole of it), forking nothing, so that its
  // TERM ends all of it. It says "held" once it holds the name, and lets go when its input closes.
  const holdName = (path) => spawn('python3', ['-c', 'import fcntl, os, struct, sys\n' +
    'lock = os.open(sys.argv[1] + ".lock", os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600)\n' +
    'fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)\n' +
    'fcntl.fcntl(lock, fcntl.F_OFD_SETLK, struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0))\n' +
    'print("held", flush=True)\n' +
    'sys.stdin.read()', path], { stdio: ['pipe', 'pipe', 'inherit'] });

  // A demonstration of its own installation with its page open and its terminals listed.
  const openDemo = async () => {
    const run = {};
    runs.push(run);
    const root = run.root = mkdtempSync(join(tmpdir(), `fdk-take-over-${process.pid}-`));
    installDemo(build, source, root, 6, true);
    const demo = run.demo = await startDemo(build, source, root);
    run.browser = await launchBrowser();
    const page = await run.browser.context.newPage();
    await page.goto(demo.url);
    await page.locator('fdk-widget#terminals_widget > fdk-option').first().waitFor({ timeout: 240000 });
    return { run, root, demo, page };
  };

  // Another copy on the same installation in a network namespace of its own, as the README starts one, its
  // boxes answered on its standard input. What it says on its terminal is `said()`.
  const copyOn = (run, root) => {
    const child = spawn(`${source}/scripts/own-netns.sh`, [`${build}/fdk`], {
      env: { ...process.env, FDK_PLATFORM_ROOT: `${root}/platform`, FDK_DESKTOP: 'stdio',
             ASAN_OPTIONS: 'detect_leaks=0' },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    let text = '';
    child.stdout.on('data', (d) => { text += d; });
    const copy = { child, ended: new Promise((r) => child.on('exit', r)), said: () => text };
    (run.copies ??= []).push(copy);
    return copy;
  };
  // Such a copy started while a console runs: Yes, it asks the running one to give way.
  const askingCopy = async (run, root) => {
    const copy = copyOn(run, root);
    assert.ok(await waitUntil(() => copy.said().includes('Конфигуратор уже запущен на этом сервере'), 300000),
              `the copy asks whether to take over: ${copy.said()}`);
    copy.child.stdin.write('6\n');
    return copy;
  };

  // The demonstration with its page open and its four boot services, a second copy that asked it to give
  // way, and the question on the page; with `third`, a third copy that asked behind it; then `giveWay`,
  // and what must follow either way, the demonstration ending with `code`.
  const takeOver = async (name, giveWay, code, third = false) => {
    const { run, root, demo, page } = await openDemo();
    assert.ok(await waitUntil(() => runningServices(root).length === 4), 'four boot services run');
    const services = runningServices(root);

    const copy = await askingCopy(run, root);
    const { child: second, said } = copy;

    const box = page.locator('.dialog.box');
    await box.waitFor({ timeout: 60000 });
    assert.match(await box.innerText(), /Получен запрос закрыть конфигуратор/);
    let queued;
    if (third) {
      queued = await askingCopy(run, root);
      assert.ok(await waitUntil(() => queued.said().includes('note Asked the running console to give way')),
                `the third copy asks behind the second: ${queued.said()}`);
    }
    if (process.env.FDK_SCREENSHOTS) await page.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/take-over-question-${name}.png` });
    await giveWay(box, demo);
    // The page heard the console's 4410: only a proven connection closed with it says this.
    await page.locator('#stopped').waitFor({ timeout: 60000 });
    assert.equal(await page.locator('#status').innerText(), 'Консоль остановлена');
    // It sends its person to the console that holds the installation now, not to start this one again,
    // which would only ask that console to give it back.
    const stoppedText = await page.locator('#stopped').innerText();
    assert.match(stoppedText, /Установку приняла другая консоль, запущенная на этом сервере, и теперь она владеет ею\./,
                 stoppedText);
    assert.match(stoppedText, /Another console started on this server took the installation over and holds it now\./,
                 stoppedText);
    assert.doesNotMatch(stoppedText, /Запустите её снова|start it again/, stoppedText);
    if (process.env.FDK_SCREENSHOTS) await page.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/take-over-stopped-${name}.png` });
    const result = await demo.exited;
    assert.deepEqual(result, { code, signal: null }, 'the demonstration ended as its console did, or as told');
    await demo.stop(); // its namespaces go, for the next run's

    // The services it started still run, for the second copy, which holds the installation.
    assert.deepEqual(runningServices(root), services, 'the boot services run on');
    // A copy that asked behind the second is told it was refused, and ends as its person confirms.
    if (queued) {
      assert.ok(await waitUntil(() => queued.said().includes(
        'box 0 Norvex\tДругой пользователь отказался закрыть конфигуратор. Невозможно запустить приложение.')),
                `the third copy is told it was refused: ${queued.said()}`);
      queued.child.stdin.write('1\n');
      assert.equal(await queued.ended, 0, 'the refused copy ends');
      assert.doesNotMatch(queued.said(), /took over/, 'the refused copy took nothing over');
    }
    // The second copy takes the instance mailslot handed over to it.
    assert.ok(await waitUntil(() => existsSync(join(root, 'platform', 'run', 'mailslot', 'fdkinstance'))),
              'the second copy holds the instance mailslot');
    assert.equal(second.exitCode, null, 'the copy that took over runs');
    // Its terminal says what it did besides its boxes.
    assert.ok(await waitUntil(() => said().includes('note This console took over the installation.')),
              `the copy that took over says so: ${said()}`);
    assert.match(said(), /^note Asked the running console to give way; waiting up to 31 seconds for its answer\.$/m);
    assert.doesNotMatch(said(), /Умер поток Listener/, 'the copy that took over keeps its Listener');
    return { run, root, services, copy, said };
  };

  // A later run of the demonstration on the installation, its page open at its console's question whether
  // to take over (asked before the main window).
  const laterRun = async (run, root, name) => {
    const demo = await startDemo(build, source, root, { keepErrors: true });
    (run.later ??= []).push(demo);
    const page = await run.browser.context.newPage();
    await page.goto(demo.url);
    const box = page.locator('.dialog.box');
    await box.waitFor({ timeout: 240000 });
    assert.match(await box.innerText(), /Конфигуратор уже запущен на этом сервере/);
    if (process.env.FDK_SCREENSHOTS) await page.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/take-over-asked-${name}.png` });
    return { demo, page, box };
  };
  // Every boot service sends its log to the run's console: a line of its own in its page's log view (it
  // sends one as it connects, and one every 16 s).
  const serviceLogsReachTheConsole = async (page) => {
    await page.locator('fdk-button#tools').click();
    for (const label of ['TFTP', 'DHCP', 'HTTP', 'HTTPS']) {
      await page.locator(`fdk-widget#utility_widget > fdk-option#${label.toLowerCase()}service`).click();
      await page.locator('fdk-widget#service_log .paint div', { hasText: `${label} service running` }).first()
        .waitFor({ timeout: 60000 });
    }
  };
  // How often the copy on the text terminal was asked to give way.
  const requestsTo = (said) => said().split('Получен запрос закрыть конфигуратор').length - 1;
  // The page of a run whose console did not take over the installation says why it stopped, and does not
  // send its person to start it again, which would only ask the same console again.
  const toldLeftToAnother = async (page, name) => {
    const stopped = page.locator('#stopped');
    await stopped.waitFor({ timeout: 60000 });
    assert.equal(await page.locator('#status').innerText(), 'Консоль остановлена');
    const text = await stopped.innerText();
    assert.match(text, /Установкой владеет другая консоль, и эта консоль её не приняла\./, `${name}: ${text}`);
    assert.match(text, /Another console holds the installation, and this console did not take it over\./,
                 `${name}: ${text}`);
    assert.doesNotMatch(text, /Запустите её снова|start it again/, `${name}: ${text}`);
    if (process.env.FDK_SCREENSHOTS) await page.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/take-over-left-${name}.png` });
  };

  test('tells its page 4410 as it ends, and the demonstration leaves the boot services to the copy that took over', async () => {
    await takeOver('ok', (box) => box.locator('button[data-answer="1"]').click(), 0); // ОК
  });

  test('a later run on the installation a text-terminal copy holds leaves the copy its boot services unless it takes over', async () => {
    const { run, root, services, copy: holder, said } =
      await takeOver('held', (box) => box.locator('button[data-answer="1"]').click(), 0); // ОК
    // One service stopped meanwhile, as the copy's person may stop one: a later run starts none of them.
    const [stopped, ...kept] = services;
    process.kill(stopped, 'SIGTERM');
    assert.ok(await waitUntil(() => !runningServices(root).includes(stopped)), 'the stopped service ended');
    // A run that does not take over: the copy's services run on, and it says why it leaves them.
    const leftAlone = async (demo, page, how) => {
      await toldLeftToAnother(page, how);
      assert.deepEqual(await demo.exited, { code: 0, signal: null }, `${how}: the run ended as its console did`);
      await demo.stop();
      assert.deepEqual(runningServices(root), kept, `${how}: the copy's boot services run on, and none was started`);
      assert.match(demo.errors(), /another console holds the installation: its boot services are left to it, none is started here/,
                   `${how}: the run said at its start that it leaves the services`);
      assert.match(demo.errors(), /another console holds the installation, and this run ends: the boot services are left running for it/,
                   `${how}: the run said at its end that another console holds the installation`);
      assert.equal(holder.child.exitCode, null, `${how}: the copy runs on`);
    };

    let { demo, page, box } = await laterRun(run, root, 'no');
    await box.locator('button[data-answer="7"]').click(); // Нет
    await leftAlone(demo, page, 'no');

    // Yes, and the copy's person keeps the installation (Отмена): the run is told it was refused.
    ({ demo, page, box } = await laterRun(run, root, 'refused'));
    await box.locator('button[data-answer="6"]').click(); // Да
    assert.ok(await waitUntil(() => requestsTo(said) === 1), `the copy is asked to give way: ${said()}`);
    holder.child.stdin.write('2\n');
    const refusal = page.locator('.dialog.box', { hasText: 'Другой пользователь отказался закрыть конфигуратор' });
    await refusal.waitFor({ timeout: 60000 });
    await refusal.locator('button[data-answer="1"]').click(); // ОК
    await leftAlone(demo, page, 'refused');
    assert.match(demo.errors(), /^Asked the running console to give way; waiting up to 31 seconds for its answer\.$/m,
                 'the run said at its terminal that its console asked');

    // Yes, and the run leaves the wait with Esc: the copy, asked meanwhile, keeps the installation.
    ({ demo, page, box } = await laterRun(run, root, 'esc'));
    await box.locator('button[data-answer="6"]').click(); // Да
    assert.ok(await waitUntil(() => requestsTo(said) === 2), `the copy is asked to give way: ${said()}`);
    // Its wait, the window the keys go to.
    await page.locator('section.panel', { has: page.locator('.title', { hasText: 'Внимание' }) })
      .waitFor({ timeout: 60000 });
    await page.keyboard.press('Escape');
    await leftAlone(demo, page, 'esc');
    const keeps = (text) => text.split('This console keeps running; the copy that asked to take over is refused.').length - 1;
    holder.child.stdin.write('2\n');
    assert.ok(await waitUntil(() => keeps(said()) === 2), `the copy keeps the installation: ${said()}`);

    // Yes, and the copy gives way: the run says at its terminal that it took over, starts the service that
    // was stopped, and its end stops them all.
    ({ demo, page, box } = await laterRun(run, root, 'taken'));
    await box.locator('button[data-answer="6"]').click(); // Да
    assert.ok(await waitUntil(() => requestsTo(said) === 3), `the copy is asked to give way again: ${said()}`);
    holder.child.stdin.write('1\n');
    assert.equal(await holder.ended, 5, 'the copy gave way');
    await page.locator('fdk-widget#terminals_widget > fdk-option').first().waitFor({ timeout: 240000 });
    assert.ok(await waitUntil(() => demo.errors().includes('This console took over the installation.')),
              `the run said that it took over: ${demo.errors()}`);
    assert.ok(await waitUntil(() => runningServices(root).length === 4), 'the stopped service was started');
    assert.deepEqual(runningServices(root).filter((pid) => kept.includes(pid)), kept,
                     'the services that ran run on, the run\'s now');
    await serviceLogsReachTheConsole(page);
    assert.deepEqual(await demo.stop(), { code: 143, signal: null }, 'the run ended as told');
    assert.ok(await waitUntil(() => runningServices(root).length === 0), 'its end stopped the services');
    assert.doesNotMatch(demo.errors(), /left running/, 'the run left nothing running');
  });

  test('a run that takes over from a copy started before any run starts the boot services, and its end stops them', async () => {
    const run = {};
    runs.push(run);
    const root = run.root = mkdtempSync(join(tmpdir(), `fdk-take-over-${process.pid}-`));
    installDemo(build, source, root, 6, true);
    // The copy holds the installation with no boot service: no run started it.
    const holder = copyOn(run, root);
    assert.ok(await waitUntil(() => existsSync(join(root, 'platform', 'run', 'mailslot', 'fdkinstance')), 300000),
              `the copy holds the installation: ${holder.said()}`);
    run.browser = await launchBrowser();
    const { demo, page, box } = await laterRun(run, root, 'from-copy');
    assert.match(demo.errors(), /another console holds the installation: its boot services are left to it, none is started here/);
    await box.locator('button[data-answer="6"]').click(); // Да
    assert.ok(await waitUntil(() => requestsTo(holder.said) === 1), `the copy is asked to give way: ${holder.said()}`);
    assert.deepEqual(runningServices(root), [], 'none is started while the copy holds the installation');
    holder.child.stdin.write('1\n');
    assert.equal(await holder.ended, 5, 'the copy gave way');
    await page.locator('fdk-widget#terminals_widget > fdk-option').first().waitFor({ timeout: 240000 });
    assert.ok(await waitUntil(() => runningServices(root).length === 4), 'the run started the four boot services');
    assert.match(demo.errors(), /This console took over the installation\./);
    assert.match(demo.errors(), /this run's console took over the installation: the boot services that are stopped are started/);
    // In the console's namespace, as at any run's start.
    const netns = statSync(`/run/netns/${demo.namespace}`).ino;
    for (const pid of runningServices(root)) assert.equal(statSync(`/proc/${pid}/ns/net`).ino, netns, `service ${pid}`);
    await serviceLogsReachTheConsole(page);
    assert.deepEqual(await demo.stop(), { code: 143, signal: null }, 'the run ended as told');
    assert.ok(await waitUntil(() => runningServices(root).length === 0), 'its end stopped the services');
    assert.doesNotMatch(demo.errors(), /left running/, 'the run left nothing running');
  });

  test('OK to the second copy while a third asks behind it: the second takes over, the third is told it was refused', async () => {
    await takeOver('third', (box) => box.locator('button[data-answer="1"]').click(), 0, true); // ОК
  });

  test('a request whose asker no longer waits closes its question after the half minute, and the console keeps running', async () => {
    const { root, demo, page } = await openDemo();
    // A reply id in the instance mailslot with nobody behind it, as from a copy that asked and went.
    const asked = spawn('python3', ['-c', 'import socket, sys\n' +
      'socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM).sendto(b"000000000000004711", sys.argv[1])',
      join(root, 'platform', 'run', 'mailslot', 'fdkinstance')], { stdio: 'inherit' });
    assert.equal(await new Promise((r) => asked.on('exit', r)), 0, 'the request was sent');
    const box = page.locator('.dialog.box');
    await box.waitFor({ timeout: 60000 });
    assert.match(await box.innerText(), /Получен запрос закрыть конфигуратор/);
    // Nobody answers: at its 30 s the console finds nobody to give way to and closes the question.
    await box.waitFor({ state: 'detached', timeout: 120000 });
    if (process.env.FDK_SCREENSHOTS) await page.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/take-over-nobody-waits.png` });
    assert.equal(await page.locator('#status').innerText(), 'Подключено', 'the console runs on');
    assert.equal(demo.child.exitCode, null, 'the demonstration runs on');
    assert.ok(existsSync(join(root, 'platform', 'run', 'mailslot', 'fdkinstance')), 'it holds the installation');
  });

  test('ended while the question is open, it leaves the installation and the boot services to the asking copy', async () => {
    // The demonstration ends by its TERM, but its console gave way: the services stay for the other copy.
    await takeOver('ended', (box, demo) => demo.child.kill('SIGTERM'), 143);
  });
  test('a run that asks while the holder hands the installation over is told at once why it cannot start', async () => {
    const run = {};
    runs.push(run);
    const root = run.root = mkdtempSync(join(tmpdir(), `fdk-take-over-${process.pid}-`));
    installDemo(build, source, root, 6, true);
    // What a console that hands the installation over leaves while it ends: the instance mailslot's name
    // held, its socket taking nothing.
    const slots = join(root, 'platform', 'run', 'mailslot');
    mkdirSync(slots, { recursive: true, mode: 0o700 });
    const holder = holdName(join(slots, 'fdkinstance'));
    let held = '';
    holder.stdout.on('data', (d) => { held += d; });
    (run.copies ??= []).push({ child: holder, ended: new Promise((r) => holder.on('exit', r)) });
    assert.ok(await waitUntil(() => held.includes('held')), 'the name is held');
    run.browser = await launchBrowser();
    const { demo, page, box } = await laterRun(run, root, 'handing-over');
    await box.locator('button[data-answer="6"]').click(); // Да
    const told = page.locator('.dialog.box', { hasText: 'Невозможно запустить конфигуратор' });
    await told.waitFor({ timeout: 60000 });
    assert.match(await told.innerText(),
                 /сейчас завершается или передаёт установку другой копии и запросов не принимает/);
    if (process.env.FDK_SCREENSHOTS) await page.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/take-over-handing-over.png` });
    await told.locator('button[data-answer="1"]').click(); // ОК
    assert.deepEqual(await demo.exited, { code: 0, signal: null }, 'the run ends as its console did');
    await demo.stop();
    assert.equal(holder.exitCode, null, 'the holder was left alone');
  });
});
