// Screenshots of the console in headless chromium, so anyone can see the look without a desktop: the
// main page with a terminal selected, its context menu, a message box over the page, the boot-media
// wizard's pages, the CD image page of the tools mode, and the remote-control password and
// master-password windows (the viewer simulator as the viewer).
// Usage: node tests/browser/screenshots.mjs <build folder> <output folder>   (scripts/screenshots.sh)
import { existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { installDemo, launchBrowser, startConsole } from './browser.mjs';

const build = resolve(process.argv[2] || 'build/release');
const out = resolve(process.argv[3] || 'build/screenshots');
const source = resolve(new URL('../..', import.meta.url).pathname);
mkdirSync(out, { recursive: true });
const root = mkdtempSync(join(tmpdir(), `fdk-screenshots-${process.pid}-`));
let fdk, browser;
const shots = [];
const shoot = async (page, name) => {
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(out, name) });
  shots.push(name);
};
try {
  installDemo(build, source, root);
  // The viewer simulator answers for the viewer; its scripts ask for a password and wait.
  const viewer = join(build, 'tools', 'fdk_viewer_sim');
  if (existsSync(viewer)) symlinkSync(viewer, join(root, 'prog', 'bin', 'dexlink'));
  mkdirSync(join(root, 'viewer'));
  writeFileSync(join(root, 'viewer', 'default.script'), 'request\n');
  process.env.FDK_VIEWER_SCRIPT = join(root, 'viewer');
  fdk = await startConsole(build, root);
  browser = await launchBrowser();
  let page = await browser.context.newPage();
  await page.goto(fdk.url);
  const entry = (mac) => page.locator(`fdk-widget#terminals_widget > fdk-option[tlgid="${mac}"]`);
  await entry('00:1A:2B:3C:4D:02').click();
  await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:02"]').waitFor();
  await page.waitForTimeout(500);
  await shoot(page, 'main-page.png');
  await entry('00:1A:2B:3C:4D:03').click({ button: 'right' });
  await page.locator('fdk-menu#list_context').waitFor({ state: 'visible' });
  await shoot(page, 'context-menu.png');
  await page.locator('fdk-li#terminal_remove').click();
  const box = page.locator('.dialog.box');
  await box.waitFor();
  await shoot(page, 'message-box.png');
  await box.locator('button', { hasText: 'Нет' }).click();

  // The wizard, page by page on the way to an ISO image with every page in the sequence.
  await page.locator('fdk-button#BOOT_USB').click();
  const wizard = page.locator('section.panel.modal');
  const nextTo = async (n, name) => {
    await wizard.locator('fdk-button#wizard_next').click();
    await wizard.locator(`fdk-div[panel="panel-wizard${n}"][st-current]`).waitFor();
    await shoot(page, name);
  };
  await wizard.locator('fdk-button#usbiso').click();
  await shoot(page, 'wizard-medium.png');
  await nextTo(3, 'wizard-network.png');
  await wizard.locator('fdk-button#network_local').click();
  await shoot(page, 'wizard-network-static.png');
  await nextTo(4, 'wizard-config-source.png');
  await wizard.locator('fdk-button#config_local').click();
  await nextTo(5, 'wizard-config-files.png');
  await nextTo(7, 'wizard-version.png');
  await wizard.locator('fdk-button#use_password').click();
  await wizard.locator('input#pass_editValue').fill('kiosk');
  await shoot(page, 'wizard-password.png');
  await wizard.locator('fdk-button#wizard_cancel').click();
  await wizard.waitFor({ state: 'detached' });

  // The CD image page, its addresses enabled.
  await page.locator('fdk-button#tools').click();
  await page.locator('fdk-widget#utility_widget > fdk-option#cdboot').click();
  await page.locator('fdk-button#radioIPcd').click();
  await page.locator('input#clientIP:not([disabled])').waitFor();
  await shoot(page, 'cd-page.png');

  if (existsSync(viewer)) {
    // Passwords stored under a master password, then a session: the password window.
    await page.locator('fdk-widget#utility_widget > fdk-option#dexlink').click();
    await page.locator('fdk-button#Dexlink_saveencrypted').click();
    await page.locator('input#NVMaster').fill('master');
    await page.locator('input#NVMaster2').fill('master');
    await shoot(page, 'password-storage.png');
    await page.locator('fdk-button#saveDexlinkSettings').click();
    await page.locator('fdk-button#terminals').click();
    await entry('00:1A:2B:3C:4D:03').click();
    await page.locator('fdk-a[href="dexlink:10.77.0.13"]').click();
    const password = page.locator('section.panel', { has: page.locator('input#DexlinkPassword') });
    await password.waitFor();
    await shoot(page, 'password-window.png');
    await password.locator('fdk-button#password_cancel').click();
    await password.waitFor({ state: 'detached' });
    // After a restart the master password is asked for where a password is to be stored.
    writeFileSync(join(root, 'viewer', 'default.script'), 'request\naccept\nsleep 200\nexit 0\n');
    await page.close();
    await fdk.stop();
    fdk = await startConsole(build, root);
    page = await browser.context.newPage();
    await page.goto(fdk.url);
    await entry('00:1A:2B:3C:4D:03').click();
    await page.locator('fdk-a[href="dexlink:10.77.0.13"]').click();
    const again = page.locator('section.panel', { has: page.locator('input#DexlinkPassword') });
    await again.waitFor();
    await again.locator('input#DexlinkPassword').fill('secret');
    const store = again.locator('fdk-button#check_tostore');
    if (!(await store.evaluate((e) => e.hasAttribute('st-checked')))) await store.click();
    await again.locator('fdk-button#password_ok').click();
    const master = page.locator('section.panel', { has: page.locator('input#NVMaster') });
    await master.waitFor();
    await shoot(page, 'master-password-window.png');
    await master.locator('fdk-button#password_cancel').click();
    await master.waitFor({ state: 'detached' });
  }
  console.log(`screenshots in ${out}: ${shots.join(', ')}`);
} finally {
  await browser?.close();
  await fdk?.stop();
  rmSync(root, { recursive: true, force: true });
}
