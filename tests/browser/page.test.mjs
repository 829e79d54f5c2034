// A terminal's page in a browser, one group of panels at a time: parameters and templates, the screens
// with a connection placed by the mouse, the network fields, and the commands and log of a simulated
// terminal; each change is read back from the disk. As root the console runs in a namespace joined by
// a veth pair to one where the terminal simulator plays the first terminal; otherwise that part is
// skipped.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chooseTerminal, configFileBytes, installDemo, launchBrowser, settled, showTab, startConsole, typeInto,
  waitUntil } from './browser.mjs';

const build = resolve(process.env.FDK_BUILD_DIR || '../../build/test');
const source = resolve('../..');
const asRoot = process.getuid && process.getuid() === 0;

const utf16 = (lines) => Buffer.from(lines.map((l) => `${l}\r\n`).join(''), 'utf16le');
// A text file of the console as its lines (UTF-16LE, a leading BOM dropped).
const linesOf = (file) => readFileSync(file, 'utf16le').replace(/^\ufeff/, '').split('\r\n').filter((l) => l);

// Two namespaces joined by a veth pair, made by scripts/demo-netns.sh under names no other run has: the
// console's (10.77.0.1) and the simulated terminal's (10.77.0.11).
function makeNetwork() {
  const [consoleNs, terminalNs] = execFileSync(`${source}/scripts/demo-netns.sh`, ['fdkpc', '10.77.0.1/24', 'fdkpt'],
                                               { encoding: 'latin1' }).trim().split(' ');
  const ip = (...args) => execFileSync('ip', args, { stdio: 'ignore' });
  const remove = () => {
    for (const ns of [consoleNs, terminalNs]) try { ip('netns', 'delete', ns); } catch { /* gone */ }
  };
  try {
    ip('-n', terminalNs, 'addr', 'add', '10.77.0.11/24', 'dev', 'net1');
    ip('-n', terminalNs, 'route', 'add', 'default', 'dev', 'net1');
  } catch (e) {
    remove();
    throw e;
  }
  // The test build's network guard lets a program send from a namespace the test announced.
  const guard = (ns) => `net:[${statSync(`/run/netns/${ns}`).ino}]`;
  return { consoleNs, terminalNs, guard, remove };
}

describe('a terminal\'s page in a browser', { skip: !existsSync(`${build}/fdk`) && 'no fdk in this build' }, () => {
  let root, fdk, browser, page, network, simulator;
  const data = () => join(root, 'data');
  const folder = (mac) => join(data(), 'terminals', mac.replaceAll(':', '.'));
  const record = () => join(root, 'terminal-events');

  before(async () => {
    root = mkdtempSync(join(tmpdir(), `fdk-page-${process.pid}-`));
    installDemo(build, source, root);
    // Values that must stay text on the page.
    writeFileSync(join(folder('00:1A:2B:3C:4D:03'), 'config.fdk'),
                  utf16(['resolution=1280x1024', 'banner="><b>&x', 'template office', 'first screen',
                         'connection terminal-server']));
    // A comment with a character the comment field does not let be typed, as a file may hold one.
    writeFileSync(join(folder('00:1A:2B:3C:4D:03'), 'comment'), configFileBytes('Бухгалтерия, стена'));
    let extra = [], env = {};
    if (asRoot) {
      network = makeNetwork();
      extra = ['--netns', `/run/netns/${network.consoleNs}`];
      env = { FDK_TEST_NETNS: network.guard(network.consoleNs) };
      const ready = join(root, 'terminal-ready');
      simulator = spawn('ip', ['netns', 'exec', network.terminalNs, `${build}/tools/fdk_terminal_sim`,
        '--mac', '00:1A:2B:3C:4D:01', '--address', '10.77.0.11', '--host', 'reception', '--record', record(),
        '--log-line', 'hello from the terminal', '--wol-port', '9', '--ready', ready],
      { stdio: 'ignore', env: { ...process.env, FDK_TEST_NETNS: network.guard(network.terminalNs) } });
      assert.ok(await waitUntil(() => existsSync(ready)), 'the simulated terminal is up');
    }
    fdk = await startConsole(build, root, extra, env);
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await page.goto(fdk.url);
  });
  after(async () => {
    await browser?.close();
    // The console does not watch its standard input: ended at once rather than after stop's wait.
    fdk?.child.kill('SIGTERM');
    await fdk?.exited;
    simulator?.kill('SIGKILL');
    network?.remove();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  const choose = (mac) => chooseTerminal(page, mac);
  const tab = (panel) => showTab(page, panel);
  const enabled = (id) => page.locator(`fdk-button#${id}:not([st-disabled])`).waitFor();
  const disabled = (id) => page.locator(`fdk-button#${id}[st-disabled]`).waitFor();
  // The file's lines once they are `expected` (the console writes on its own thread of events).
  const fileBecomes = async (file, expected) => {
    let lines = [];
    await waitUntil(() => {
      lines = existsSync(file) ? linesOf(file) : [];
      return JSON.stringify(lines) === JSON.stringify(expected);
    });
    assert.deepEqual(lines, expected);
  };

  test('parameters and templates: a parameter removed, templates attached and detached, saved', async () => {
    const mac = '00:1A:2B:3C:4D:03';
    await choose(mac);
    const list = page.locator('fdk-widget#terminals_templates_options');
    const row = (key) => list.locator(`fdk-option[id="${key}"]`);
    await row('resolution').waitFor();
    // A value holding markup is shown as it is.
    assert.match(await row('banner').innerText(), /banner="><b>&x\s*\/Конфигурация терминала\//);
    assert.equal(await list.locator('fdk-b').count(), 0);
    assert.equal(await row('banner').getAttribute('value'), '"><b>&x');
    // The own resolution goes; the general policy's shows in its place.
    await row('resolution').click({ button: 'right' });
    await page.locator('fdk-menu#options_context fdk-li#terminals_options_remove').click();
    await row('resolution').filter({ hasText: 'resolution=1024x768' }).waitFor();
    assert.match(await row('resolution').innerText(), /\/Общая политика\//);
    await enabled('save_config');
    // Attached from the bar and the office template detached onto the trash, by the mouse.
    const attached = page.locator('fdk-ul#templates_list > fdk-li');
    await page.locator('fdk-ul#templates > fdk-li[file=kiosk]').dragTo(page.locator('fdk-ul#templates_list'));
    await attached.filter({ hasText: 'kiosk' }).waitFor();
    await page.locator('fdk-ul#templates_list > fdk-li[file=office]').dragTo(page.locator('fdk-div#trash').first());
    await page.locator('fdk-ul#templates_list > fdk-li[file=office]').waitFor({ state: 'detached' });
    assert.deepEqual(await attached.evaluateAll((items) => items.map((i) => i.getAttribute('file'))), ['kiosk']);
    await page.locator('fdk-button#save_config').click();
    await disabled('save_config');
    await fileBecomes(join(folder(mac), 'config.fdk'),
                      ['banner="><b>&x', 'template kiosk', 'connection terminal-server']);
    // Chosen again, the page shows what the file holds.
    await choose('00:1A:2B:3C:4D:02');
    await choose(mac);
    await row('resolution').filter({ hasText: '/Общая политика/' }).waitFor();
    assert.deepEqual(await attached.evaluateAll((items) => items.map((i) => i.getAttribute('file'))), ['kiosk']);
  });

  test('screens: a connection placed on a new screen with the mouse, saved', async () => {
    const mac = '00:1A:2B:3C:4D:05';
    await choose(mac);
    await tab('panel-workplace1');
    await page.locator('fdk-button#add_screen').click();
    const second = page.locator('fdk-ul#connections_list2');
    await second.waitFor();
    await enabled('save_screens_config');
    // The drop is the page's own: mouse down on the file, moved and let go over the screen.
    const [from, to] = await settled(page, async () => [
      await page.locator('fdk-ul#connections > fdk-li[file=web-portal]').boundingBox(), await second.boundingBox()]);
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x + to.width / 2, to.y + 10, { steps: 8 });
    await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 4 });
    await page.mouse.up();
    await second.locator('fdk-li', { hasText: 'Веб-портал' }).waitFor();
    assert.equal(await page.locator('fdk-ul#connections_list1 > fdk-li').count(), 1);
    await page.locator('fdk-button#save_screens_config').click();
    await disabled('save_screens_config');
    await fileBecomes(join(folder(mac), 'config.fdk'),
                      ['resolution=1280x1024', 'usb_redirect=on', 'template office', 'connection terminal-server',
                       'resolution=1024x768', 'next screen', 'connection web-portal']);
  });

  test('network: host name, comment and boot type saved; a save that cannot be written is refused with its box', async () => {
    const mac = '00:1A:2B:3C:4D:02';
    await choose(mac);
    await tab('panel-dhcp');
    const host = page.locator('input#terminal_host');
    assert.equal(await host.inputValue(), 'accounting-1');
    // The field keeps only what a host name may hold.
    await typeInto(host, 'new host/7');
    await page.waitForFunction(() => [...document.querySelectorAll('.client')]
      .map((c) => c.shadowRoot?.querySelector('input#terminal_host')).find(Boolean)?.value === 'newhost7');
    await typeInto(page.locator('input#terminal_comment'), 'Бухгалтерия 2');
    await page.locator('fdk-select#boot_type').click();
    await page.locator('fdk-select#boot_type > fdk-option[value="2"]').click();
    await enabled('terminals_dhcp_save');
    // Something stands where the boot type file goes: the box says so and nothing counts as saved.
    const blocker = join(folder(mac), 'boot_type');
    mkdirSync(join(blocker, 'x'), { recursive: true });
    await page.locator('fdk-button#terminals_dhcp_save').click();
    const box = page.locator('.dialog.box');
    await box.waitFor();
    assert.match(await box.innerText(), /Ошибка[\s\S]*Невозможно сохранить файл/);
    await box.locator('button', { hasText: 'ОК' }).click();
    await box.waitFor({ state: 'detached' });
    await enabled('terminals_dhcp_save');
    assert.equal(await page.locator('input#terminal_comment').inputValue(), 'Бухгалтерия 2');
    assert.equal(readFileSync(join(folder(mac), 'host'), 'latin1'), 'accounting-1');
    // Out of the way, the same save goes through.
    rmSync(blocker, { recursive: true, force: true });
    await page.locator('fdk-button#terminals_dhcp_save').click();
    await disabled('terminals_dhcp_save');
    assert.equal(readFileSync(join(folder(mac), 'boot_type'), 'latin1'), 'HTTP');
    assert.equal(readFileSync(join(folder(mac), 'host'), 'latin1'), 'newhost7');
    assert.equal(readFileSync(join(folder(mac), 'comment'), 'utf16le').replace(/^\ufeff/, ''), 'Бухгалтерия 2');
    await page.locator(`fdk-option[tlgid="${mac}"]`, { hasText: 'newhost7' }).waitFor();
  });

  test('network: text typed at the end of a comment keeps the comment\'s comma', async () => {
    const mac = '00:1A:2B:3C:4D:03';
    await choose(mac);
    await tab('panel-dhcp');
    const comment = page.locator('input#terminal_comment');
    assert.equal(await comment.inputValue(), 'Бухгалтерия, стена');
    // The comma is not one the field lets be typed; it came from the file and stays.
    await comment.click();
    await comment.press('End');
    await page.keyboard.type(' 2');
    await enabled('terminals_dhcp_save');
    await page.locator('fdk-button#terminals_dhcp_save').click();
    await disabled('terminals_dhcp_save');
    assert.equal(readFileSync(join(folder(mac), 'comment'), 'utf16le').replace(/^\ufeff/, ''), 'Бухгалтерия, стена 2');
    assert.equal(await comment.inputValue(), 'Бухгалтерия, стена 2');
  });

  test('commands and log of a simulated terminal', { skip: !asRoot && 'network namespaces need root' }, async () => {
    const mac = '00:1A:2B:3C:4D:01';
    await choose(mac);
    await tab('panel-logs');
    const lines = page.locator('fdk-div[name=panel-logs] .paint div');
    await page.locator('fdk-button#reboot_terminal').click();
    await lines.filter({ hasText: 'Терминал сейчас будет перегружен.' }).waitFor();
    assert.equal(await page.locator('.dialog.box').count(), 0);
    await page.locator('fdk-button#terminals_logStart').click();
    await lines.filter({ hasText: 'hello from the terminal' }).waitFor();
    await disabled('terminals_logStart');
    // Wake-on-LAN on the terminal's stored port.
    assert.equal(await page.locator('input#WOL_port').inputValue(), '9');
    await page.locator('fdk-button#WOL').click();
    let events = '';
    await waitUntil(() => (events = existsSync(record()) ? readFileSync(record(), 'latin1') : '').includes(`wol 9 ${mac}`));
    assert.match(events, new RegExp(`rsh ${mac} restart\\n`));
    assert.match(events, new RegExp(`wol 9 ${mac}\\n`));
  });
});
