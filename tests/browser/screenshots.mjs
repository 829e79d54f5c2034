// Screenshots of the console in headless chromium, so anyone can see the look without a desktop: the
// main page with a terminal selected (and its log), each tab of a terminal's page, its context menu,
// and a message box over the page. As root they show the README's demonstration (simulated terminals
// online, boot services running); otherwise the console alone on a demonstration installation.
// Usage: node tests/browser/screenshots.mjs <build folder> <output folder>   (scripts/screenshots.sh)
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { installDemo, launchBrowser, startConsole, startDemo } from './browser.mjs';

const build = resolve(process.argv[2] || 'build/release');
const out = resolve(process.argv[3] || 'build/screenshots');
const source = resolve(new URL('../..', import.meta.url).pathname);
mkdirSync(out, { recursive: true });
const root = mkdtempSync(join(tmpdir(), `fdk-screenshots-${process.pid}-`));
let fdk, browser;
try {
  const asRoot = process.getuid && process.getuid() === 0;
  installDemo(build, source, root, 6, asRoot);
  // One terminal with screens on both monitors, one without a configuration: every tab has a page.
  const folder = (mac) => join(root, 'data', 'terminals', mac);
  const lines = ['resolution=1280x1024', 'M2_display=HDMI-2', 'template office', 'first screen',
    'connection terminal-server', 'next screen', 'connection accounting', 'M2_next screen', 'connection web-portal'];
  writeFileSync(join(folder('00.1A.2B.3C.4D.05'), 'config.fdk'), Buffer.from(lines.map((l) => `${l}\r\n`).join(''), 'utf16le'));
  rmSync(join(folder('00.1A.2B.3C.4D.06'), 'config.fdk'));
  fdk = asRoot ? await startDemo(build, source, root) : await startConsole(build, root);
  browser = await launchBrowser();
  const page = await browser.context.newPage();
  await page.goto(fdk.url);
  const entry = (mac) => page.locator(`fdk-widget#terminals_widget > fdk-option[tlgid="${mac}"]`);
  if (asRoot) await page.locator('fdk-widget#terminals_widget > fdk-option.online').first().waitFor();
  await entry('00:1A:2B:3C:4D:02').click();
  await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:02"]').waitFor();
  await page.waitForTimeout(500);
  await page.screenshot({ path: join(out, 'main-page.png') });
  const shots = ['main-page.png'];
  if (asRoot) {
    // The terminal's own log, streamed from the simulated terminal.
    await page.locator('fdk-div#main_tabs fdk-div[panel=panel-logs]').click();
    await page.locator('fdk-button#terminals_logStart').click();
    await page.locator('.paint div', { hasText: 'загрузка завершена' }).waitFor();
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(out, 'terminal-log.png') });
    shots.push('terminal-log.png');
  }
  const tabs = async (mac, panels) => {
    await entry(mac).click();
    await page.locator(`fdk-div#main_tabs[tlgid="${mac}"]`).waitFor();
    for (const panel of panels) {
      await page.locator(`fdk-div#main_tabs fdk-div[panel=${panel}]`).click();
      await page.locator(`fdk-div#main_tabs fdk-div[panel=${panel}][st-current]`).waitFor();
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(out, `${panel}.png`) });
      shots.push(`${panel}.png`);
    }
  };
  await tabs('00:1A:2B:3C:4D:05', ['panel-templates', 'panel-video', 'panel-workplace1', 'panel-workplace2',
    'panel-text', 'panel-dhcp', 'panel-logs']);
  await tabs('00:1A:2B:3C:4D:06', ['panel-noConfig']);
  await entry('00:1A:2B:3C:4D:03').click({ button: 'right' });
  await page.locator('fdk-menu#list_context').waitFor({ state: 'visible' });
  await page.screenshot({ path: join(out, 'context-menu.png') });
  await page.locator('fdk-li#terminal_remove').click();
  const box = page.locator('.dialog.box');
  await box.waitFor();
  await page.screenshot({ path: join(out, 'message-box.png') });
  await box.locator('button', { hasText: 'Нет' }).click();
  shots.push('context-menu.png', 'message-box.png');
  console.log(`screenshots in ${out}: ${shots.join(', ')}`);
} finally {
  await browser?.close();
  await fdk?.stop();
  rmSync(root, { recursive: true, force: true });
}
