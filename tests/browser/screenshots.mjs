// Screenshots of the console in headless chromium, so anyone can see the look without a desktop: the
// main page with a terminal selected, its context menu, a message box over the page, and each dialog
// (a picture of the dialog alone, named dialog-*.png).
// Usage: node tests/browser/screenshots.mjs <build folder> <output folder>   (scripts/screenshots.sh)
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { configFileBytes, consoleInBrowser } from './browser.mjs';

const build = resolve(process.argv[2] || 'build/release');
const out = resolve(process.argv[3] || 'build/screenshots');
const source = resolve(new URL('../..', import.meta.url).pathname);
mkdirSync(out, { recursive: true });
// One terminal whose options all fit its version: its options editor opens without the report.
const { page, close } = await consoleInBrowser(build, source, 'screenshots', (root) =>
  writeFileSync(join(root, 'data/terminals/00.1A.2B.3C.4D.06/config.fdk'),
                configFileBytes('resolution=1280x1024\r\nbanner=Лаборатория\r\n')));
try {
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
  await box.waitFor({ state: 'detached' });

  const shots = [];
  const modal = page.locator('.panel.modal');
  const dialog = async (name, open, close = () => page.keyboard.press('Escape')) => {
    await open();
    await modal.last().waitFor();
    await page.waitForTimeout(300);
    await modal.last().screenshot({ path: join(out, `dialog-${name}.png`) });
    shots.push(`dialog-${name}.png`);
    await close();
    await modal.waitFor({ state: 'detached' });
  };
  const parameter = (key) => page.locator(`fdk-widget#terminals_templates_options > fdk-option#${key}`);
  // Terminal 02 names parameters its version lacks: the report comes before the editor.
  await dialog('version-report', () => parameter('resolution').dblclick(),
               () => modal.locator('fdk-button', { hasText: 'Прервать' }).click());
  await entry('00:1A:2B:3C:4D:06').click();
  await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:06"]').waitFor();
  await dialog('options', () => parameter('resolution').dblclick());
  await dialog('options-manual', async () => {
    await parameter('banner').dblclick();
    await modal.locator('fdk-select#options_version').click();
    await modal.locator('fdk-select#options_version > fdk-option[value=noversion]').click();
    await modal.locator('fdk-div#option_editor input').first().waitFor();
  });
  await dialog('file-name', async () => {
    await page.locator('fdk-ul#templates > fdk-li:not(.all_template)').first().click({ button: 'right' });
    await page.locator('fdk-menu#templates_source_context > fdk-li#templates_source_new').click();
  });
  await dialog('add-terminal', () => page.locator('fdk-button#add_terminal').click());
  await dialog('copy-configuration', async () => {
    await entry('00:1A:2B:3C:4D:06').click({ button: 'right' });
    await page.locator('fdk-li#terminal_copyto').click();
  });
  await page.locator('fdk-div#main_tabs fdk-div[panel=panel-dhcp]').click();
  await dialog('change-ip', () => page.locator('fdk-button#dhcp_ip').click());
  await dialog('dhcp-defaults', () => page.locator('fdk-button#dhcp_default').click());
  await dialog('dhcp-terminal-password', async () => {
    await page.locator('fdk-button#terminals_dhcp_new').click();
    await modal.locator('fdk-tr[num="18"] fdk-span').click();
    await modal.locator('fdk-button[type=checkbox][num="18"]').click();
  });
  console.log(`screenshots in ${out}: main-page.png, context-menu.png, message-box.png, ${shots.join(', ')}`);
} finally {
  await close();
}
