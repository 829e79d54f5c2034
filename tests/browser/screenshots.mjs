// Screenshots of the console in headless chromium, so anyone can see the look without a desktop: the
// main page with a terminal selected, its context menu, and a message box over the page.
// Usage: node tests/browser/screenshots.mjs <build folder> <output folder>   (scripts/screenshots.sh)
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { installDemo, launchBrowser, startConsole } from './browser.mjs';

const build = resolve(process.argv[2] || 'build/release');
const out = resolve(process.argv[3] || 'build/screenshots');
const source = resolve(new URL('../..', import.meta.url).pathname);
mkdirSync(out, { recursive: true });
const root = mkdtempSync(join(tmpdir(), `fdk-screenshots-${process.pid}-`));
let fdk, browser;
try {
  installDemo(build, source, root);
  fdk = await startConsole(build, root);
  browser = await launchBrowser();
  const page = await browser.context.newPage();
  await page.goto(fdk.url);
  const entry = (mac) => page.locator(`fdk-widget#terminals_widget > fdk-option[tlgid="${mac}"]`);
  await entry('00:1A:2B:3C:4D:02').click();
  await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:02"]').waitFor();
  await page.waitForTimeout(500);
  await page.screenshot({ path: join(out, 'main-page.png') });
  await entry('00:1A:2B:3C:4D:03').click({ button: 'right' });
  await page.locator('fdk-menu#list_context').waitFor({ state: 'visible' });
  await page.screenshot({ path: join(out, 'context-menu.png') });
  await page.locator('fdk-li#terminal_remove').click();
  const box = page.locator('.dialog.box');
  await box.waitFor();
  await page.screenshot({ path: join(out, 'message-box.png') });
  await box.locator('button', { hasText: 'Нет' }).click();
  console.log(`screenshots in ${out}: main-page.png, context-menu.png, message-box.png`);
} finally {
  await browser?.close();
  await fdk?.stop();
  rmSync(root, { recursive: true, force: true });
}
