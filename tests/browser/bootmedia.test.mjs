// The boot media in a browser: the wizard opened from the main page's button and walked page by page
// to an ISO image on disk (a wrong address refused on the way, the live password hash shown), and the
// CD image page of the tools mode producing an image; each image read back with isoinfo. And the console
// asked to end while the image's builder runs: the builder's group is stopped and the console ends.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { installDemo, launchBrowser, passwordHashText, startConsole, startProgram, typeInto, viewGet,
  waitUntil } from './browser.mjs';

const build = resolve(process.env.FDK_BUILD_DIR || '../../build/test');
const source = resolve('../..');
const isoinfo = ['/usr/bin/isoinfo', '/usr/bin/genisoimage'].every(existsSync);

const iso = {
  description: (image) => execFileSync('isoinfo', ['-d', '-i', image], { encoding: 'latin1' }),
  listing: (image) => execFileSync('isoinfo', ['-f', '-i', image], { encoding: 'latin1' }).split('\n').filter(Boolean).sort(),
  file: (image, path) => execFileSync('isoinfo', ['-i', image, '-x', path], { encoding: 'latin1' }),
};

describe('boot media in a browser', { skip: (!existsSync(`${build}/fdk`) && 'no fdk in this build') ||
                                          (!isoinfo && 'no genisoimage or isoinfo') }, () => {
  let root, fdk, browser, page;
  const images = () => join(root, 'images');

  before(async () => {
    root = mkdtempSync(join(tmpdir(), `fdk-bootmedia-${process.pid}-`));
    installDemo(build, source, root);
    // The files a medium is made of: the CD loader of the program and the version's packages.
    writeFileSync(join(root, 'prog', 'bin', 'isolinux49.bin'), Buffer.alloc(2048, 0x17));
    const packages = join(root, 'prog', 'tftpdroot', '6.2.80', 'packages');
    writeFileSync(join(packages, 'kernel'), 'kernel 6.2.80');
    writeFileSync(join(packages, 'memtest'), 'memtest 6.2.80');
    writeFileSync(join(packages, 'initrd.img'), Buffer.alloc(5000, 'i'));
    mkdirSync(images());
    fdk = await startConsole(build, root);
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await page.goto(fdk.url);
    await page.locator('fdk-widget#terminals_widget > fdk-option').first().waitFor();
  });
  after(async () => {
    await browser?.close();
    await fdk?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  // The save dialog of the view: the image's path typed at once, in place of the name offered, then Save.
  const saveAs = async (path) => {
    const dialog = page.locator('.dialog.file');
    await dialog.waitFor();
    assert.equal(await dialog.locator('.titlebar .title').innerText(), 'Сохранение образа компакт-диска');
    const name = dialog.locator('input.filename');
    assert.equal(await name.inputValue(), 'norvex.iso');
    await page.keyboard.type(path);
    assert.equal(await name.inputValue(), path, 'what is typed replaces the name offered');
    // It opens where an administrator keeps files, not at the root, where Save as offered would write.
    const home = process.env.HOME && existsSync(process.env.HOME) ? resolve(process.env.HOME).replace(/\/+$/, '') + '/' : '/';
    assert.ok(await waitUntil(async () => (await dialog.locator('input.folder').inputValue()) === home),
              `the dialog starts in ${home}`);
    // Folders and files are marked by pictures of the page, not by characters a font may lack.
    await dialog.locator('.entry.dir').first().waitFor();
    for (const kind of ['dir', 'file']) {
      const entry = dialog.locator(`.entry.${kind}`).first();
      if (!(await entry.count())) continue;
      const mark = await entry.evaluate((e) => {
        const s = getComputedStyle(e, '::before');
        return { content: s.content, image: s.backgroundImage, width: s.width };
      });
      assert.equal(mark.content, '""', `a ${kind} is marked by no character`);
      const picture = mark.image.match(/url\("?([^")]+)"?\)/);
      assert.ok(picture && mark.width === '16px', `a ${kind} is marked by a 16 px picture: ${JSON.stringify(mark)}`);
      const response = await viewGet(picture[1]);
      assert.equal(response.status, 200, picture[1]);
      assert.equal(response.headers['content-type'], 'image/svg+xml');
    }
    await dialog.locator('button', { hasText: 'Сохранить' }).click();
    await dialog.waitFor({ state: 'detached' });
  };

  test('the wizard walked to an ISO image', async () => {
    await page.locator('fdk-button#BOOT_USB').click();
    const wizard = page.locator('section.panel.modal');
    await wizard.waitFor();
    assert.equal(await wizard.locator('.titlebar .title').innerText(), 'Загрузочный USB диск для x86 и x64 (UEFI)');
    await page.locator('.panel.main.disabled').waitFor();
    const next = wizard.locator('fdk-button#wizard_next');
    // Next, and the page it leads to shown (the switch of tabs is asynchronous).
    const nextTo = async (n) => {
      await next.click();
      const box = page.locator('.dialog.box');
      await Promise.race([wizard.locator(`fdk-div[panel="panel-wizard${n}"][st-current]`).waitFor(),
                          box.waitFor().catch(() => {})]);
      if (await box.count()) assert.fail(`Next to page ${n} refused: ${await box.innerText()}`);
    };

    // The medium: an ISO image; the disk page leaves the sequence.
    await wizard.locator('fdk-button#usbiso').click();
    await wizard.locator('fdk-div#gen_caption', { hasText: 'Подготовить ISO образ для записи на USB диск' }).waitFor({ state: 'attached' });
    assert.ok(await wizard.locator('fdk-div[panel="panel-wizard1"]').evaluate((e) => e.hasAttribute('st-disabled')));
    await nextTo(3);
    // Back works from here on and is drawn as the working button it is, like Next.
    const back = wizard.locator('fdk-button#wizard_back');
    assert.ok(!(await back.evaluate((e) => e.hasAttribute('st-disabled'))));
    const look = (button) => button.evaluate((e) => {
      const s = getComputedStyle(e);
      return `${s.color} ${s.backgroundColor} ${s.borderColor}`;
    });
    await page.mouse.move(0, 0); // no button under the mouse
    assert.equal(await look(back), await look(next));

    // The network page: static addresses, the first one wrong and refused in a box.
    await wizard.locator('fdk-button#network_local').click();
    await wizard.locator('fdk-div#div_network_params:not([st-disabled])').waitFor();
    await typeInto(wizard.locator('input#clientIP'), '10.77.0.300');
    await next.click();
    const box = page.locator('.dialog.box');
    await box.waitFor();
    assert.match(await box.innerText(), /IP терминала: incorrect\./);
    await box.locator('button', { hasText: 'ОК' }).click();
    await box.waitFor({ state: 'detached' });
    // The wizard takes input again once the box has given it back (typing before is dropped).
    await page.locator('section.panel.modal:not(.disabled)').waitFor();
    await typeInto(wizard.locator('input#clientIP'), '10.77.0.50');
    await typeInto(wizard.locator('input#routerIP'), '10.77.0.1');
    await typeInto(wizard.locator('input#nameserverIP'), '10.77.0.2, 10.77.0.3'); // the field's filter drops the blank
    await nextTo(4);

    // The configuration on the medium: its files page joins the sequence.
    await wizard.locator('fdk-button#config_local').click();
    await wizard.locator('fdk-div[panel="panel-wizard5"]:not([st-disabled])').waitFor();
    await nextTo(5);
    await nextTo(7);

    // The last page: the setup password's hash follows the typing; the button makes the image.
    await wizard.locator('fdk-button#use_password').click();
    await typeInto(wizard.locator('input#pass_editValue'), 'kiosk');
    const hash = passwordHashText(root, 'kiosk');
    await page.waitForFunction(([want]) => {
      for (const panel of document.querySelectorAll('section.panel.modal .client')) {
        const field = panel.shadowRoot && panel.shadowRoot.querySelector('input#str_editValue');
        if (field && field.value === want) return true;
      }
      return false;
    }, [hash]);
    const done = wizard.locator('fdk-button#wizard_done');
    assert.equal(await done.innerText(), 'Подготовить образ');
    assert.ok(!(await next.isVisible()), 'the last page has no Next');
    await done.click();
    const image = join(images(), 'wizard.iso');
    await saveAs(join(images(), 'wizard')); // the dialog adds the extension
    const result = wizard.locator('fdk-div#wizardwait fdk-div#text');
    await result.filter({ hasText: 'подготовлен для записи на USB-флэш' }).waitFor();
    assert.match(await result.innerText(), new RegExp(image.replaceAll('.', '\\.')));

    const description = iso.description(image);
    for (const line of ['Volume id: Norvex Boot USB', 'Publisher id: Norvex', 'Boot media 0 (No Emulation Boot)', 'Nsect 4'])
      assert.ok(description.includes(line + '\n'), `${line} in\n${description}`);
    const listing = iso.listing(image);
    for (const path of ['/BOOT/ISOLINUX.BIN;1', '/BOOT/ISOLINUX.CFG;1', '/BOOT/KERNEL.;1', '/CONFIGS/INITRD.FDK;1',
                        '/CONFIGS/CONFIG.FDK;1', '/PACKAGES/INITRD.IMG;1', '/INSTALL/README.TXT;1'])
      assert.ok(listing.includes(path), `${path} in ${listing.join(' ')}`);
    assert.equal(iso.file(image, '/CONFIGS/INITRD.FDK;1'),
      'wifi_country = RU\r\nclientIP = 10.77.0.50\r\nnetmask = 255.255.255.0\r\nrouterIP = 10.77.0.1\r\n' +
      'nameserverIP = 10.77.0.2,10.77.0.3\r\nconfig = local\r\n' + `setupPassword = ${hash}\r\n`);
    assert.equal(iso.file(image, '/BOOT/KERNEL.;1'), 'kernel 6.2.80');
    assert.deepEqual(readdirSync(images()), ['wizard.iso'], 'no file of the build is left beside the image');

    // Closed from the result by a button that holds its whole caption; the main window takes input again.
    const close = wizard.locator('fdk-button#wizard_endcancel');
    assert.ok(await close.evaluate((e) => e.scrollWidth <= e.clientWidth), '"Закрыть" fits its button');
    await close.click();
    await wizard.waitFor({ state: 'detached' });
    await page.locator('.panel.main:not(.disabled)').waitFor();
  });

  test('the CD image page of the tools mode produces an image', async () => {
    await page.locator('.panel.main:not(.disabled)').waitFor();
    await page.locator('fdk-button#tools').click();
    await page.locator('fdk-widget#utility_widget > fdk-option#cdboot').click();
    await page.locator('fdk-div#utility_fill > fdk-div.utility_header', { hasText: 'Генератор образов компакт-дисков Norvex' }).waitFor();

    // The radios and the medium enable their fields through the tools mode's routing.
    assert.ok(await page.locator('input#clientIP').isDisabled());
    await page.locator('fdk-button#radioIPcd').click();
    await page.locator('input#clientIP:not([disabled])').waitFor();
    await typeInto(page.locator('input#clientIP'), '10.77.0.60');
    await typeInto(page.locator('input#routerIP'), '10.77.0.1');
    await typeInto(page.locator('input#tftpIP'), '10.77.0.2');
    await page.locator('fdk-select#networkMedia').click();
    await page.locator('fdk-select#networkMedia > fdk-option', { hasText: 'WiFi Wireless' }).click();
    await page.locator('input#SSID:not([disabled])').waitFor();
    await typeInto(page.locator('input#SSID'), 'fleet');

    await page.locator('fdk-button#generatecd').click();
    await Promise.race([page.locator('.dialog.file').waitFor(), page.locator('.dialog.box').waitFor()]).catch(() => {});
    if (await page.locator('.dialog.box').count()) assert.fail(`generate refused: ${await page.locator('.dialog.box').innerText()}`);
    const image = join(images(), 'cd.iso');
    await saveAs(image);
    const box = page.locator('.dialog.box');
    await box.waitFor();
    assert.equal(await box.locator('.titlebar .title').innerText(), 'Образ сформирован');
    assert.match(await box.innerText(), /Образ компакт-диска сформирован и записан в файл:/);
    await box.locator('button', { hasText: 'ОК' }).click();
    await box.waitFor({ state: 'detached' });

    const description = iso.description(image);
    for (const line of ['Volume id: Norvex Boot CD', 'Publisher id: Norvex', 'Boot media 0 (No Emulation Boot)', 'Nsect 4'])
      assert.ok(description.includes(line + '\n'), `${line} in\n${description}`);
    assert.deepEqual(iso.listing(image), ['/BOOT', '/BOOT/BOOT.CAT;1', '/BOOT/ISOLINUX.BIN;1', '/BOOT/ISOLINUX.CFG;1',
      '/CONFIGS', '/CONFIGS/INITRD.FDK;1', '/PACKAGES', '/PACKAGES/INITRD.IMG;1', '/PACKAGES/KERNEL.;1',
      '/PACKAGES/MEMTEST.;1']);
    assert.equal(iso.file(image, '/CONFIGS/INITRD.FDK;1'),
      'clientIP = 10.77.0.60\r\nnetmask = 255.255.255.0\r\nrouterIP = 10.77.0.1\r\ntftpIP = 10.77.0.2\r\n' +
      'config = network\r\nnetmedia = wifi\r\nwifi_ssid = fleet\r\nwifi_channel = 6\r\n');
    assert.match(iso.file(image, '/BOOT/ISOLINUX.CFG;1'), /append nvboot=cdrom quiet/);
  });
});

// The console's builder is a stand-in that runs for ten minutes with a program of its own, put over
// /usr/bin/genisoimage in a mount namespace of the console's own (root only).
describe('the console asked to end while a CD image is built', {
  skip: (!existsSync(`${build}/fdk`) && 'no fdk in this build') || (process.getuid() !== 0 && 'a mount namespace needs root') ||
        (!existsSync('/usr/bin/genisoimage') && 'no genisoimage to stand in for'),
}, () => {
  let root, fdk, browser;
  const builderPid = () => join(root, 'builder.pid');

  before(async () => {
    root = mkdtempSync(join(tmpdir(), `fdk-endbuild-${process.pid}-`));
    installDemo(build, source, root);
    writeFileSync(join(root, 'prog', 'bin', 'isolinux49.bin'), Buffer.alloc(2048, 0x17));
    const builder = join(root, 'genisoimage');
    writeFileSync(builder, `#!/bin/sh\necho $$ > '${builderPid()}'\nsleep 600 & wait\n`, { mode: 0o755 });
    const env = { ...process.env, FDK_PLATFORM_ROOT: `${root}/platform` };
    fdk = await startProgram('unshare', ['--mount', '--propagation', 'private', 'sh', '-c',
      'mount --bind "$0" /usr/bin/genisoimage && exec "$@"', builder, `${build}/fdk`, '--view-port', '0',
      '--netns', 'new'], { env });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await fdk?.stop();
    if (existsSync(builderPid())) {
      try { process.kill(-Number(readFileSync(builderPid(), 'latin1')), 'SIGKILL'); } catch { /* gone */ }
    }
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('TERM stops the builder with its group, and the console ends its own way, leaving nothing', async () => {
    const page = await browser.context.newPage();
    await page.goto(fdk.url);
    await page.locator('.panel.main:not(.disabled)').waitFor();
    await page.locator('fdk-button#tools').click();
    await page.locator('fdk-widget#utility_widget > fdk-option#cdboot').click();
    await page.locator('fdk-button#radioIPcd').click();
    await page.locator('input#clientIP:not([disabled])').waitFor();
    await typeInto(page.locator('input#clientIP'), '10.77.0.60');
    await typeInto(page.locator('input#routerIP'), '10.77.0.1');
    await typeInto(page.locator('input#tftpIP'), '10.77.0.2');
    await page.locator('fdk-button#generatecd').click();
    const dialog = page.locator('.dialog.file');
    await dialog.waitFor();
    await dialog.locator('input.filename').fill(join(root, 'cd.iso'));
    await dialog.locator('button', { hasText: 'Сохранить' }).click();
    assert.ok(await waitUntil(() => existsSync(builderPid()) && readFileSync(builderPid(), 'latin1').trim()),
              'the builder runs');
    const group = Number(readFileSync(builderPid(), 'latin1'));

    let result = null;
    fdk.exited.then((r) => { result = r; });
    fdk.child.kill('SIGTERM');
    // Well before the builder would have ended by itself.
    assert.ok(await waitUntil(() => result, 300000), 'the console ended');
    assert.equal(result.signal, 'SIGTERM', 'it ended its own way, and then by the signal');
    const groupGone = () => {
      try {
        process.kill(-group, 0);
        return false;
      } catch (e) {
        return e.code === 'ESRCH';
      }
    };
    assert.ok(await waitUntil(groupGone), 'the builder\'s group is gone');
    // Its sockets and lock files, and the image's staging folder with the temporary folder, went.
    for (const kind of ['run/pipe', 'run/mailslot', 'tmp']) {
      const folder = join(root, 'platform', kind);
      assert.deepEqual(existsSync(folder) ? readdirSync(folder) : [], [], `nothing left in ${kind}`);
    }
    assert.ok(!existsSync(join(root, 'cd.iso')), 'no image claimed');
  });
});
