// Screenshots of the console in headless chromium, so anyone can see the look without a desktop, at
// two window sizes (1280×800 and 1920×1080, a folder each): the main page with a terminal selected
// (and its log), each tab of a terminal's page, its context menu, a message box over the page, each
// dialog (the dialog alone, dialog-*.png), the boot-media wizard's pages up to its result and its
// file dialog, the CD image page, a boot service's page with its log and the groups page of the tools
// mode, and the remote-control password and master-password windows (the viewer simulator as the
// viewer). As root they show the README's demonstration (simulated terminals online, boot services
// running); otherwise the console alone on a demonstration installation.
// Usage: node tests/browser/screenshots.mjs <build folder> <output folder>   (scripts/screenshots.sh)
import { existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { configFileBytes, installDemo, launchBrowser, passwordHashText, startConsole, startDemo, typeInto } from './browser.mjs';

const build = resolve(process.argv[2] || 'build/release');
const top = resolve(process.argv[3] || 'build/screenshots');
const source = resolve(new URL('../..', import.meta.url).pathname);
const SIZES = [[1280, 800], [1920, 1080]];

// The whole set at one window size, from a fresh installation and console of its own.
async function shootAt([width, height]) {
  const out = join(top, `${width}x${height}`);
  mkdirSync(out, { recursive: true });
  const root = mkdtempSync(join(tmpdir(), `fdk-screenshots-${process.pid}-`));
  let fdk, browser;
  try {
    const asRoot = process.getuid && process.getuid() === 0;
    installDemo(build, source, root, 6, asRoot);
    // One terminal with screens on both monitors, one without a configuration: every tab has a page.
    const folder = (mac) => join(root, 'data', 'terminals', mac);
    const lines = ['resolution=1280x1024', 'M2_display=HDMI-1', 'template office', 'first screen',
      'connection terminal-server', 'next screen', 'connection accounting', 'M2_next screen', 'connection web-portal'];
    writeFileSync(join(folder('00.1A.2B.3C.4D.05'), 'config.fdk'), Buffer.from(lines.map((l) => `${l}\r\n`).join(''), 'utf16le'));
    rmSync(join(folder('00.1A.2B.3C.4D.06'), 'config.fdk'));
    // One naming a parameter its version lacks: its options editor starts with the version report.
    writeFileSync(join(folder('00.1A.2B.3C.4D.04'), 'config.fdk'), configFileBytes('resolution=1280x1024\r\nscreensaver=10\r\n'));
    // The viewer simulator answers for the viewer (the demonstration has it already); its scripts ask
    // for a password and wait.
    const viewer = join(build, 'tools', 'fdk_viewer_sim');
    const installed = join(root, 'prog', 'bin', 'dexlink');
    if (existsSync(viewer) && !existsSync(installed)) symlinkSync(viewer, installed);
    mkdirSync(join(root, 'viewer'));
    writeFileSync(join(root, 'viewer', 'default.script'), 'request\n');
    process.env.FDK_VIEWER_SCRIPT = join(root, 'viewer');
    const start = () => (asRoot ? startDemo(build, source, root) : startConsole(build, root));
    fdk = await start();
    browser = await launchBrowser();
    let page = await browser.context.newPage();
    await page.setViewportSize({ width, height });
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
    await box.waitFor({ state: 'detached' });
    shots.push('context-menu.png', 'message-box.png');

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
    const showTab = async (panel) => {
      await page.locator(`fdk-div#main_tabs fdk-div[panel=${panel}]`).click();
      await page.locator(`fdk-div#main_tabs fdk-div[panel=${panel}][st-current]`).waitFor();
    };
    const parameter = (key) => page.locator(`fdk-widget#terminals_templates_options > fdk-option#${key}`);
    await entry('00:1A:2B:3C:4D:04').click();
    await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:04"]').waitFor();
    await showTab('panel-templates');
    await dialog('version-report', () => parameter('resolution').dblclick(),
                 () => modal.locator('fdk-button', { hasText: 'Прервать' }).click());
    await entry('00:1A:2B:3C:4D:02').click();
    await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:02"]').waitFor();
    await showTab('panel-templates');
    await dialog('options', () => parameter('resolution').dblclick());
    await dialog('options-manual', async () => {
      await parameter('usb_redirect').dblclick();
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
      await entry('00:1A:2B:3C:4D:04').click({ button: 'right' });
      await page.locator('fdk-li#terminal_copyto').click();
    });
    await showTab('panel-dhcp');
    await dialog('change-ip', () => page.locator('fdk-button#dhcp_ip').click());
    await dialog('dhcp-defaults', () => page.locator('fdk-button#dhcp_default').click());
    await dialog('dhcp-terminal-password', async () => {
      await page.locator('fdk-button#terminals_dhcp_new').click();
      await modal.locator('fdk-tr[num="18"] fdk-span').click();
      await modal.locator('fdk-button[type=checkbox][num="18"]').click();
    });

    const shoot = async (name) => {
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(out, name) });
      shots.push(name);
    };

    // The wizard, page by page on the way to an ISO image with every page in the sequence.
    await page.locator('fdk-button#BOOT_USB').click();
    const wizard = page.locator('section.panel.modal');
    const nextTo = async (n, name) => {
      await wizard.locator('fdk-button#wizard_next').click();
      await wizard.locator(`fdk-div[panel="panel-wizard${n}"][st-current]`).waitFor();
      await shoot(name);
    };
    await wizard.locator('fdk-button#usbiso').click();
    await shoot('wizard-medium.png');
    await nextTo(3, 'wizard-network.png');
    await wizard.locator('fdk-button#network_local').click();
    await shoot('wizard-network-static.png');
    await nextTo(4, 'wizard-config-source.png');
    await wizard.locator('fdk-button#config_local').click();
    await nextTo(5, 'wizard-config-files.png');
    await nextTo(7, 'wizard-version.png');
    await wizard.locator('fdk-button#use_password').click();
    await typeInto(wizard.locator('input#pass_editValue'), 'kiosk');
    await shoot('wizard-password.png');
    if (existsSync('/usr/bin/genisoimage')) {
      // The image made: the save dialog of the page, then the wizard's result.
      await wizard.locator('fdk-button#wizard_done').click();
      const files = page.locator('.dialog.file');
      await files.locator('.entry').first().waitFor();
      await shoot('file-dialog.png');
      await files.locator('input.filename').fill(join(root, 'wizard.iso'));
      await files.locator('button', { hasText: 'Сохранить' }).click();
      await wizard.locator('fdk-div#wizardwait fdk-div#text', { hasText: 'подготовлен' }).waitFor();
      await shoot('wizard-done.png');
      await wizard.locator('fdk-button#wizard_endcancel').click();
    } else {
      await wizard.locator('fdk-button#wizard_cancel').click();
    }
    await wizard.waitFor({ state: 'detached' });

    // The CD image page, its addresses enabled.
    await page.locator('fdk-button#tools').click();
    await page.locator('fdk-widget#utility_widget > fdk-option#cdboot').click();
    await page.locator('fdk-button#radioIPcd').click();
    await page.locator('input#clientIP:not([disabled])').waitFor();
    await shoot('cd-page.png');
    // A boot service's page with its log (its lines as root, where the demonstration runs it) and the
    // groups page.
    await page.locator('fdk-widget#utility_widget > fdk-option#tftpservice').click();
    if (asRoot) await page.locator('fdk-widget#service_log .paint div', { hasText: 'RRQ' }).first().waitFor();
    await shoot('service-page.png');
    await page.locator('fdk-widget#utility_widget > fdk-option#groupslist').click();
    await page.locator('fdk-table#groups_editor').waitFor();
    await shoot('groups-page.png');

    if (existsSync(viewer)) {
      // Passwords stored under a master password, then a session: the password window.
      await page.locator('fdk-widget#utility_widget > fdk-option#dexlink').click();
      await page.locator('fdk-button#Dexlink_saveencrypted').click();
      // A master password whose key material begins with 0 under the installation's separator is no
      // key: the console refuses it. One that gives a key here.
      const masterPassword = ['master', 'master-1', 'master-2'].find((p) => !passwordHashText(root, p).startsWith('00'));
      await typeInto(page.locator('input#NVMaster'), masterPassword);
      await typeInto(page.locator('input#NVMaster2'), masterPassword);
      await shoot('password-storage.png');
      await page.locator('fdk-button#saveDexlinkSettings').click();
      await page.locator('fdk-button#terminals').click();
      await entry('00:1A:2B:3C:4D:03').click();
      await page.locator('fdk-a[href="dexlink:10.77.0.13"]').click();
      const password = page.locator('section.panel', { has: page.locator('input#DexlinkPassword') });
      await password.waitFor();
      await shoot('password-window.png');
      await password.locator('fdk-button#password_cancel').click();
      await password.waitFor({ state: 'detached' });
      // After a restart the master password is asked for where a password is to be stored.
      writeFileSync(join(root, 'viewer', 'default.script'), 'request\naccept\nsleep 200\nexit 0\n');
      await page.close();
      await fdk.stop();
      fdk = await start();
      page = await browser.context.newPage();
      await page.setViewportSize({ width, height });
      await page.goto(fdk.url);
      await entry('00:1A:2B:3C:4D:03').click();
      await page.locator('fdk-a[href="dexlink:10.77.0.13"]').click();
      const again = page.locator('section.panel', { has: page.locator('input#DexlinkPassword') });
      await again.waitFor();
      await typeInto(again.locator('input#DexlinkPassword'), 'secret');
      const store = again.locator('fdk-button#check_tostore');
      if (!(await store.evaluate((e) => e.hasAttribute('st-checked')))) await store.click();
      await again.locator('fdk-button#password_ok').click();
      const master = page.locator('section.panel', { has: page.locator('input#NVMaster') });
      await master.waitFor();
      await shoot('master-password-window.png');
      await master.locator('fdk-button#password_cancel').click();
      await master.waitFor({ state: 'detached' });
    }
    console.log(`screenshots in ${out}: ${shots.join(', ')}`);
  } finally {
    await browser?.close();
    await fdk?.stop();
    rmSync(root, { recursive: true, force: true });
  }
}

for (const size of SIZES) await shootAt(size);
