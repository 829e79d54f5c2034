// The tools mode of the console in a browser: every utility page opened from the list, a change on the
// groups page saved to default.fdk, an interfaces list too long to store refused with a box, a boot type
// that another process's hold on the registry file keeps from being stored told in a box, and a boot
// service (the simulator, a child process of the console) started and stopped from its page, its log
// line shown, and a password-storage mode that a full disk keeps from being stored told in a box.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { acknowledgements, endRun, heldBackPage, installDemo, launchBrowser, passwordHashText, startConsole, startProgram,
  typeInto, waitUntil } from './browser.mjs';

const build = resolve(process.env.FDK_BUILD_DIR || '../../build/test');
const source = resolve('../..');

// Every utility in the order of the list, with its page's header.
const utilities = [
  ['dexlink', 'Хранение паролей удаленного управления'],
  ['setuppass', 'Пароль для входа в Norvex Setup, HTTPS и удаленного управления'],
  ['tftpservice', 'Служба TFTP'],
  ['httpservice', 'Служба HTTP'],
  ['httpsservice', 'Управление сервером по HTTPS'],
  ['dhcpservice', 'Служба DHCP'],
  ['interfaces', 'Интерфейсы'],
  ['dhcpranges', 'Диапазоны IP-адресов DHCP'],
  ['ignorelist', 'Список терминалов, игнорируемых службой NVDHCP'],
  ['seconddhcp', 'Поиск DHCP-серверов в сети'],
  ['hiddenterminal', 'Список скрытых терминалов'],
  ['speed', 'Тест скорости RDP'],
  ['versions', 'Версии терминалов'],
  ['groupslist', 'Список групп терминалов'],
  ['httpboot', 'Загрузка по TFTP/HTTP'],
  ['updateImages', 'Файлы для обновления'],
  ['cdboot', 'Генератор образов компакт-дисков Norvex'],
];

describe('the tools mode in a browser', { skip: !existsSync(`${build}/fdk`) && 'no fdk in this build' }, () => {
  let root, fdk, browser, page, acks;


  before(async () => {
    root = mkdtempSync(join(tmpdir(), `fdk-tools-${process.pid}-`));
    installDemo(build, source, root, 6, true);
    // A Save against a hive another process holds fails after this bound, which no other write here
    // comes near.
    fdk = await startConsole(build, root, [], { FDK_TEST_HIVE_LOCK_WAIT_MS: '300' });
    browser = await launchBrowser();
    page = await browser.context.newPage();
    acks = await acknowledgements(page);
    await page.goto(fdk.url);
    await page.locator('fdk-button#tools').click();
    await page.locator('fdk-widget#utility_widget').waitFor();
  });
  after(() => endRun({ browser, fdk, root }));

  const header = () => page.locator('fdk-div#utility_fill > fdk-div.utility_header');
  const open = async (id, title) => {
    await page.locator(`fdk-widget#utility_widget > fdk-option#${id}`).click();
    await header().filter({ hasText: title }).waitFor();
  };

  test('every utility opens its page', async () => {
    const ids = await page.locator('fdk-widget#utility_widget > fdk-option').evaluateAll((o) => o.map((e) => e.id));
    assert.deepEqual(ids, utilities.map(([id]) => id));
    for (const [id, title] of utilities) await open(id, title);
    assert.equal(await page.locator('.dialog.box').count(), 0, 'no page asked or complained');
  });

  test('a change on the groups page is saved', async () => {
    await open('groupslist', 'Список групп терминалов');
    const name = page.locator('input#name_editValue10');
    await typeInto(name, 'Офис 2');
    await page.locator('fdk-button#saveGroupsList').click();
    const file = join(root, 'data', 'everyone', 'default.fdk');
    const expected = '\ufeff0a 10.77.0.0/25 Офис 2\r\n0b 10.77.0.128/25 Склад\r\n0f all Прочие\r\n';
    let text = '';
    await waitUntil(() => (text = readFileSync(file, 'utf16le')) === expected);
    assert.equal(text, expected);
  });

  // The setup password takes printable ASCII only: its field shows a bullet for each character the
  // console keeps and no other, and the hash beside it is that of what it keeps. Letters of another
  // layout typed into it leave it empty.
  test('a password field shows only the characters the console keeps', async () => {
    await open('setuppass', 'Пароль для входа в Norvex Setup, HTTPS и удаленного управления');
    const secret = page.locator('input#utility_pass'), hash = page.locator('input#utility_hash');
    const shows = async (kept) => {
      assert.ok(await waitUntil(async () => (await secret.inputValue()) === kept), `the field holds ${await secret.inputValue()}`);
      assert.ok(await waitUntil(async () => (await hash.inputValue()) === passwordHashText(root, kept)), `${kept}: the hash`);
    };
    await secret.click();
    await acks.taken('type', () => page.keyboard.type('pw Пароль 12'));
    await shows('pw  12');
    if (process.env.FDK_SCREENSHOTS) await page.locator('fdk-div#utility_fill').screenshot({ path: `${process.env.FDK_SCREENSHOTS}/setup-password-kept.png` });
    // The view button shows the same text.
    await page.locator('fdk-button#view').click();
    await page.locator('input#utility_pass[type=text]').waitFor();
    assert.equal(await secret.inputValue(), 'pw  12');
    await page.locator('fdk-button#view').click();
    await page.locator('input#utility_pass[type=password]').waitFor();
    await secret.click();
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Backspace');
    await acks.taken('type', () => page.keyboard.type('Пароль'));
    await shows('');
  });

  // A slow console: the person types on after a pause while the console has not answered what was
  // typed before, whose answer comes only once the rest has gone.
  test('a password field typed on before the console answered shows only what it keeps', async () => {
    const held = await heldBackPage(browser.context, fdk.url);
    try {
      const other = held.page;
      await other.locator('fdk-widget#utility_widget > fdk-option#setuppass').click();
      const secret = other.locator('input#utility_pass');
      await secret.waitFor();
      await secret.click();
      if (await secret.inputValue()) {
        await other.keyboard.press('Control+A');
        await held.acks.taken('type', () => other.keyboard.press('Backspace'));
      }
      held.hold();
      // Each part comes whole, as from an input method: the page sends each as one text.
      const sent = (count) => waitUntil(() => held.kinds().filter((k) => k === 'type').length === count);
      await other.keyboard.insertText('pw Па');
      assert.ok(await sent(1), `the page sent what was typed: ${held.kinds()}`);
      await other.keyboard.insertText('роль 12');
      assert.ok(await sent(2), `the page sent what was typed next: ${held.kinds()}`);
      held.pass();
      const kept = await waitUntil(async () => (await secret.inputValue()) === 'pw  12');
      assert.ok(kept, `the field holds ${await secret.inputValue()}`);
      const hash = other.locator('input#utility_hash');
      assert.ok(await waitUntil(async () => (await hash.inputValue()) === passwordHashText(root, 'pw  12')), 'the hash');
    } finally {
      await held.page.close();
    }
  });

  const asRoot = process.getuid && process.getuid() === 0;
  test('the interfaces page refuses a list longer than the services read back, with a box',
    { skip: !asRoot && 'adding addresses to the console\'s namespace needs root' }, async () => {
    // Seventeen addresses of 15 characters: with their NULs and the last one, 273 bytes of BindIP.
    let command = 'ip link add fdkmany type veth peer name fdkmanyp && ip link set fdkmanyp up && ip link set fdkmany up';
    for (let i = 101; i <= 117; ++i) command += ` && ip addr add 192.168.100.${i}/24 dev fdkmany`;
    execFileSync('nsenter', [`--net=/proc/${fdk.child.pid}/ns/net`, 'sh', '-c', command]);
    await open('interfaces', 'Интерфейсы');
    await page.locator('fdk-button#radioInterfacesList').click();
    await page.locator('fdk-button#selectAll:not([st-disabled])').click();
    await page.locator('fdk-button#saveInterfaces').click();
    const box = page.locator('.dialog.box');
    await box.waitFor();
    assert.match(await box.innerText(), /Ошибка[\s\S]*Выбрано слишком много интерфейсов/);
    await box.locator('button[data-answer="1"]').click();
    await box.waitFor({ state: 'detached' });
    const hive = readFileSync(join(root, 'platform', 'machine', 'HKLM.reg'), 'latin1');
    assert.doesNotMatch(hive, /BindIP/, 'nothing is stored');
  });

  // Another process holds the installation's registry file (a writer stopped with its lock): the boot
  // type's Save says so in a box and stores nothing; the page keeps the choice, which the same Save
  // stores once the file is free.
  test('a boot type the registry does not take is told, and saved again later', async () => {
    await open('httpboot', 'Загрузка по TFTP/HTTP');
    const hivePath = join(root, 'platform', 'machine', 'HKLM.reg');
    const stored = () => readFileSync(hivePath, 'latin1').match(/"httpboot"=dword:0000000(\d)/)?.[1];
    const before = stored();
    const wanted = before === '1' ? 'TFTPboot' : 'HTTPboot';
    await page.locator(`fdk-button#${wanted}`).click();
    await page.locator(`fdk-button#${wanted}[st-checked]`).waitFor();
    const holder = spawn('python3', ['-c', 'import fcntl, signal, sys\n' +
      'f = open(sys.argv[1], "a")\nfcntl.flock(f, fcntl.LOCK_EX)\nprint("held", flush=True)\nsignal.pause()\n',
      `${hivePath}.lock`], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      await new Promise((held, failed) => {
        holder.stdout.on('data', (d) => { if (String(d).includes('held')) held(); });
        holder.on('exit', () => failed(new Error('the lock holder ended')));
      });
      await page.locator('fdk-button#saveBootType').click();
      const box = page.locator('.dialog.box');
      await box.waitFor();
      const text = await box.innerText();
      assert.match(text, /Невозможно сохранить тип загрузки\. Файл настроек \S*HKLM\.reg занят другой программой/);
      assert.doesNotMatch(text, /администратор/, 'no right is missing');
      if (process.env.FDK_SCREENSHOTS) await page.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/boot-type-not-stored.png` });
      await box.locator('button[data-answer="1"]').click();
      await box.waitFor({ state: 'detached' });
      assert.equal(stored(), before, 'nothing is stored');
      assert.ok(await page.locator(`fdk-button#${wanted}[st-checked]`).count(), 'the choice stays for another Save');
    } finally {
      holder.kill('SIGKILL');
    }
    if (holder.exitCode === null && holder.signalCode === null) await new Promise((gone) => holder.on('exit', gone));
    await page.locator('fdk-button#saveBootType').click();
    assert.ok(await waitUntil(() => stored() === (wanted === 'HTTPboot' ? '1' : '0')), 'stored once the file is free');
    assert.equal(await page.locator('.dialog.box').count(), 0);
  });

  test('a boot service is started and stopped from its page', async () => {
    await open('tftpservice', 'Служба TFTP');
    const start = page.locator('fdk-button#service_start');
    const stop = page.locator('fdk-button#service_stop');
    await page.locator('fdk-button#service_start:not([st-disabled])').waitFor();
    assert.ok(await stop.evaluate((e) => e.hasAttribute('st-disabled')));
    await start.click();
    await page.locator('fdk-button#service_stop:not([st-disabled])').waitFor();
    // The service connected its log to the console: its line is in the page's log view.
    // (It says so every 16 s: on a slow run it may be there twice.)
    await page.locator('fdk-widget#service_log .paint div', { hasText: 'TFTP service running' }).first().waitFor();
    await stop.click();
    await page.locator('fdk-button#service_start:not([st-disabled])').waitFor();
    assert.ok(await stop.evaluate((e) => e.hasAttribute('st-disabled')));
  });
});

// The user's settings file on a file system with no room left (a tmpfs, full, in a mount namespace of the
// console's own; root only): the storage page's Save of the master-password mode says so in a box and
// stores neither of its two values; the page, opened again, shows the mode as stored, and the same Save
// stores both once there is room.
describe('a password-storage mode a full disk does not take', {
  skip: (!existsSync(`${build}/fdk`) && 'no fdk in this build') || (process.getuid() !== 0 && 'a mount namespace needs root'),
}, () => {
  let root, fdk, browser, page;
  // The user's folder as the console sees it, inside its mount namespace.
  const userFolder = () => `/proc/${fdk.child.pid}/root${root}/platform/user`;
  const hive = () => {
    const file = join(userFolder(), 'HKCU.reg');
    return existsSync(file) ? readFileSync(file, 'latin1') : '';
  };

  before(async () => {
    root = mkdtempSync(join(tmpdir(), `fdk-fulldisk-${process.pid}-`));
    installDemo(build, source, root);
    const user = join(root, 'platform', 'user');
    mkdirSync(user, { recursive: true });
    const env = { ...process.env, FDK_PLATFORM_ROOT: `${root}/platform` };
    // What the folder held is copied onto the tmpfs before the filler takes the rest of it.
    fdk = await startProgram('unshare', ['--mount', '--propagation', 'private', 'sh', '-c',
      'kept=$(mktemp -d) && cp -a "$0"/. "$kept"/ && mount -t tmpfs -o size=256k,mode=0700 fdkfull "$0" && ' +
      'cp -a "$kept"/. "$0"/ && rm -rf "$kept" && { head -c 1M /dev/zero > "$0"/filler 2>/dev/null; true; } && ' +
      'exec "$@"', user, `${build}/fdk`, '--view-port', '0', '--netns', 'new'], { env });
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await page.goto(fdk.url);
    await page.locator('fdk-button#tools').click();
    await page.locator('fdk-widget#utility_widget').waitFor();
  });
  after(() => endRun({ browser, fdk, root }));

  const openStorage = async () => {
    await page.locator('fdk-widget#utility_widget > fdk-option#ignorelist').click();
    await page.locator('fdk-div.utility_header', { hasText: 'Список терминалов' }).waitFor();
    await page.locator('fdk-widget#utility_widget > fdk-option#dexlink').click();
    await page.locator('fdk-div.utility_header', { hasText: 'Хранение паролей удаленного управления' }).waitFor();
  };
  const chooseEncrypted = async (masterPassword) => {
    await page.locator('fdk-button#Dexlink_saveencrypted').click();
    await page.locator('fdk-div#div_encrypted:not([st-disabled])').waitFor();
    await typeInto(page.locator('input#NVMaster'), masterPassword);
    await typeInto(page.locator('input#NVMaster2'), masterPassword);
    await page.locator('fdk-button#saveDexlinkSettings').click();
  };

  test('the Save is told as not stored, stores nothing, and stores both values once there is room', async () => {
    await openStorage();
    // A person's first choice: no settings of the storage yet, so the page shows plain storage.
    await page.locator('fdk-button#Dexlink_save[st-checked]').waitFor();
    const masterPassword = ['master-1', 'master-2'].find((p) => !passwordHashText(root, p).startsWith('00'));
    await chooseEncrypted(masterPassword);
    const box = page.locator('.dialog.box');
    await box.waitFor();
    assert.match(await box.innerText(), new RegExp('Невозможно сохранить способ хранения паролей удаленного управления\\. ' +
      'На диске недостаточно места для файла настроек \\S*HKCU\\.reg\\.'));
    if (process.env.FDK_SCREENSHOTS) await page.screenshot({ path: `${process.env.FDK_SCREENSHOTS}/storage-mode-not-stored.png` });
    await box.locator('button[data-answer="1"]').click();
    await box.waitFor({ state: 'detached' });
    assert.doesNotMatch(hive(), /Dexlink_save/, 'neither value is stored');
    assert.ok(await page.locator('fdk-button#Dexlink_saveencrypted[st-checked]').count(), 'the choice stays for another Save');
    // Opened again, the page shows what is stored.
    await openStorage();
    await page.locator('fdk-button#Dexlink_save[st-checked]').waitFor();
    assert.equal(await page.locator('fdk-button#Dexlink_saveencrypted[st-checked]').count(), 0);

    rmSync(join(userFolder(), 'filler'));
    await chooseEncrypted(masterPassword);
    assert.ok(await waitUntil(() => /"Dexlink_saveType"=dword:00000001/.test(hive())), `stored once there is room:\n${hive()}`);
    assert.match(hive(), /"Dexlink_savePasswords"=dword:00000000/);
    assert.equal(await page.locator('.dialog.box').count(), 0);
    await openStorage();
    await page.locator('fdk-button#Dexlink_saveencrypted[st-checked]').waitFor();
  });
});
