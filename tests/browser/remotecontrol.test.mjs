// Remote control in a browser, with the viewer simulator (tools/viewerSim) as the viewer: a session
// started by the terminal row's "dexlink:" link whose password is typed into the password window in
// the page and reaches the viewer hashed, a session from the terminal menu cancelled in that window,
// and a password stored under a master password that, after a restart of the console, is read back
// through the master-password window in the page and answers the viewer without asking again.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { acknowledgements, installDemo, launchBrowser, passwordHashText, settled, startConsole, typeInto, waitUntil } from './browser.mjs';

const build = resolve(process.env.FDK_BUILD_DIR || '../../build/test');
const source = resolve('../..');

describe('remote control in a browser', { skip: !existsSync(`${build}/fdk`) && 'no fdk in this build' }, () => {
  let root, fdk, browser, page, acks;
  const scripts = () => join(root, 'viewer');

  const open = async () => {
    fdk = await startConsole(build, root);
    page = await browser.context.newPage();
    acks = await acknowledgements(page);
    await page.goto(fdk.url);
    await page.locator('fdk-widget#terminals_widget > fdk-option').first().waitFor();
  };

  before(async () => {
    root = mkdtempSync(join(tmpdir(), `fdk-remote-${process.pid}-`));
    installDemo(build, source, root);
    // The viewer is the simulator, found where the console looks for the viewer; the console passes
    // its environment on, and with it where the simulator's scripts are.
    symlinkSync(`${build}/tools/fdk_viewer_sim`, join(root, 'prog', 'bin', 'dexlink'));
    mkdirSync(scripts());
    process.env.FDK_VIEWER_SCRIPT = scripts();
    browser = await launchBrowser();
    await open();
  });
  after(async () => {
    await browser?.close();
    await fdk?.stop();
    delete process.env.FDK_VIEWER_SCRIPT;
    if (root) rmSync(root, { recursive: true, force: true });
  });

  const script = (address, n, steps) => writeFileSync(join(scripts(), `${address}.${n}.script`), steps.join('\n') + '\n');
  const transcript = (address, n) => {
    const file = join(scripts(), `${address}.${n}.transcript`);
    return existsSync(file) ? readFileSync(file, 'latin1') : '';
  };
  // Waits until the viewer's record holds a line (the viewer is a process of its own).
  const recorded = async (address, n, line) => {
    if (await waitUntil(() => transcript(address, n).split('\n').includes(line))) return;
    assert.fail(`viewer ${address}.${n} recorded no "${line}":\n${transcript(address, n)}`);
  };
  // The viewer's answer: 0x2A, the hashed password text and its NUL, in hex.
  const answer = (typed) => 'answer 2a' + Buffer.from(passwordHashText(root, typed) + '\0', 'latin1').toString('hex');
  const select = async (mac) => {
    await page.locator(`fdk-widget#terminals_widget > fdk-option[tlgid="${mac}"]`).click();
    await page.locator(`fdk-option[tlgid="${mac}"][st-current]`).waitFor();
  };
  // The viewers this start brings get their scripts (numbered from `first`); then the terminal is
  // selected and its row's link clicked.
  const startFromLink = async (address, mac, first, ...steps) => {
    steps.forEach((s, i) => script(address, first + i, s));
    await select(mac);
    await page.locator(`fdk-a[href="dexlink:${address}"]`).click();
  };
  const passwordWindow = () => page.locator('section.panel', { has: page.locator('input#DexlinkPassword') });
  const masterWindow = () => page.locator('section.panel', { has: page.locator('input#NVMaster') });

  test('the link starts a session whose password is typed in the page', async () => {
    const address = '10.77.0.11';
    // The first viewer asks and is let go while the window is open; the next one is answered, the
    // terminal takes the password, a line goes to the terminal's log and the viewer ends.
    await startFromLink(address, '00:1A:2B:3C:4D:01', 1, ['request'],
                        ['request', 'accept', 'log remote session open', 'sleep 200', 'exit 0']);
    const window = passwordWindow();
    await window.waitFor();
    assert.equal(await window.locator('.titlebar .title').innerText(), 'Пароль для удаленного управления');
    await recorded(address, 1, 'detach');
    await typeInto(window.locator('input#DexlinkPassword'), 'kiosk-secret');
    await window.locator('fdk-button#password_ok').click();
    await window.waitFor({ state: 'detached' });

    await recorded(address, 2, answer('kiosk-secret'));
    await recorded(address, 2, 'exit 0');
    assert.match(transcript(address, 1), new RegExp(`^argv \\S+/prog/bin/dexlink -w \\d+ ${address.replaceAll('.', '\\.')}\n`));
    for (const n of [1, 2]) assert.ok(!transcript(address, n).includes('kiosk-secret'), 'only the hash goes out');
    assert.ok(!existsSync(join(scripts(), `${address}.3.transcript`)), 'no third viewer');
    // The main window takes input again.
    await select('00:1A:2B:3C:4D:02');
  });

  test('a session from the terminal menu is cancelled in the password window', async () => {
    const address = '10.77.0.13';
    script(address, 1, ['request']);
    await page.locator('fdk-widget#terminals_widget > fdk-option[tlgid="00:1A:2B:3C:4D:03"]').click({ button: 'right' });
    await page.locator('fdk-li#terminal_dexlink').click();
    const window = passwordWindow();
    await window.waitFor();
    // Drawn to be used: the field clear of the question above it, the answer button as tall as the
    // field and wide enough to hit.
    const box = (css) => window.locator(css).boundingBox();
    const [question, field, ok] = await settled(page, async () => [
      await window.getByText('Введите пароль для удаленного управления терминалом:', { exact: true }).boundingBox(),
      await box('input#DexlinkPassword'), await box('fdk-button#password_ok')]);
    assert.ok(field.y >= question.y + question.height + 3, `the field (top ${field.y}) clears the text (bottom ${question.y + question.height})`);
    assert.ok(ok.height >= field.height && ok.width >= 30, `the answer button is ${ok.width}×${ok.height}, the field ${field.height} high`);
    await window.locator('fdk-button#password_cancel').click();
    await window.waitFor({ state: 'detached' });
    await recorded(address, 1, 'detach');
    await recorded(address, 1, 'exit 0');
    // Nothing more comes of the viewer's end: no second viewer is started.
    await page.waitForTimeout(300);
    assert.ok(!existsSync(join(scripts(), `${address}.2.transcript`)), 'no viewer after Cancel');
  });

  test('a password stored under the master password is read back through the master-password window', async () => {
    const address = '10.77.0.15', mac = '00:1A:2B:3C:4D:05';
    // The main window takes input again once the password window has given it back.
    await page.locator('.panel.main:not(.disabled)').waitFor();
    // Passwords are to be stored encrypted under a master password, set on the storage utility's page.
    await page.locator('fdk-button#tools').click();
    await page.locator('fdk-widget#utility_widget > fdk-option#dexlink').click();
    await page.locator('fdk-button#Dexlink_saveencrypted').click();
    await page.locator('fdk-div#div_encrypted:not([st-disabled])').waitFor();
    // A master password whose key material begins with 0 is no key: the console saves nothing for it
    // (one in 256, after the installation's separator, which is new in every installation). The test
    // takes a master password that gives a key here.
    const masterPassword = ['master-1', 'master-2'].find((p) => !passwordHashText(root, p).startsWith('00'));
    await typeInto(page.locator('input#NVMaster'), masterPassword);
    await typeInto(page.locator('input#NVMaster2'), masterPassword);
    // Saving is done, or its box is up, once the console has acknowledged the click.
    await acks.taken('click', () => page.locator('fdk-button#saveDexlinkSettings').click());
    const check = join(root, 'data', 'keys', 'dexlink_key.fdk');
    if (!existsSync(check)) {
      const box = page.locator('.dialog.box');
      if (await waitUntil(async () => await box.count() > 0, 5000)) assert.fail(await box.innerText());
      const encrypted = await page.locator('fdk-button#Dexlink_saveencrypted').getAttribute('st-checked');
      assert.fail(`the console took the click on Save and wrote no key-check file, without a box (encrypted ${
        encrypted === null ? 'not ' : ''}checked)`);
    }
    assert.equal(readFileSync(check).length, 48);
    await page.locator('fdk-button#terminals').click();

    // A session whose password is kept on disk once the terminal took it.
    await startFromLink(address, mac, 1, ['request'], ['request', 'accept', 'sleep 200', 'exit 0']);
    const window = passwordWindow();
    await window.waitFor();
    const store = window.locator('fdk-button#check_tostore');
    if (!(await store.evaluate((e) => e.hasAttribute('st-checked')))) await store.click();
    await window.locator('fdk-button#check_tostore[st-checked]').waitFor();
    await typeInto(window.locator('input#DexlinkPassword'), 'stored-secret');
    await window.locator('fdk-button#password_ok').click();
    await recorded(address, 2, answer('stored-secret'));
    const stored = join(root, 'data', 'keys', `${mac.replaceAll(':', '.')}.dexlinkpassword`);
    await waitUntil(() => existsSync(stored));
    const bytes = readFileSync(stored);
    assert.equal(bytes.length, 49);
    assert.ok(!bytes.toString('latin1').includes(passwordHashText(root, 'stored-secret')), 'kept encrypted');
    await recorded(address, 2, 'exit 0');

    // After a restart the master password is not known: its window asks, and the stored password
    // answers the next viewer without the password window.
    await page.close();
    await fdk.stop();
    await open();
    await startFromLink(address, mac, 3, ['request'], ['request', 'accept', 'sleep 200', 'exit 0']);
    const master = masterWindow();
    await master.waitFor();
    assert.equal(await master.locator('.titlebar .title').innerText(), 'Требуется пароль шифрования паролей');
    await typeInto(master.locator('input#NVMaster'), masterPassword);
    await master.locator('fdk-button#password_ok').click();
    await master.waitFor({ state: 'detached' });
    await recorded(address, 4, answer('stored-secret'));
    assert.equal(await passwordWindow().count(), 0, 'the password window never came');
    await recorded(address, 4, 'exit 0');
  });
});
