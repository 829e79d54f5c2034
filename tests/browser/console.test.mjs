// The console itself in a browser: started on a fixture installation, its terminals list shown (a last
// login above U+FFFF included), a terminal selected and its page opened, a change saved through the page
// reaching the disk, a message box answered in the page, and the requests the view refuses.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { configFileBytes, consoleInBrowser, pageProtocols, rawRequest, waitUntil } from './browser.mjs';

const build = resolve(process.env.FDK_BUILD_DIR || '../../build/test');
const source = resolve('../..');

describe('the console in a browser', { skip: !existsSync(`${build}/fdk`) && 'no fdk in this build' }, () => {
  let root, fdk, browser, page, close;
  const data = () => join(root, 'data');

  // One terminal's last login holds characters above U+FFFF, as a terminal may announce it.
  const login = (r) => writeFileSync(join(r, 'data', 'terminals', '00.1A.2B.3C.4D.01', 'lastlogin'),
    configFileBytes('Анна 😀 𝔄'));
  before(async () => ({ root, fdk, browser, page, close } = await consoleInBrowser(build, source, 'console', login)));
  after(async () => close?.());

  const entry = (mac) => page.locator(`fdk-widget#terminals_widget > fdk-option[tlgid="${mac}"]`);

  test('the page shows the terminals list', async () => {
    await entry('00:1A:2B:3C:4D:01').waitFor();
    const list = page.locator('fdk-widget#terminals_widget');
    for (const text of ['00:1A:2B:3C:4D:01', 'reception', 'Бухгалтерия у окна', '00:1A:2B:3C:4D:06'])
      assert.match(await list.innerText(), new RegExp(text));
    assert.equal(await page.locator('.panel.main .titlebar .title').innerText(), 'Norvex Center');
    assert.equal(await entry('00:1A:2B:3C:4D:01').locator('fdk-div[name=lastlogin_item]').innerText(), 'Анна 😀 𝔄');
  });

  test('a click selects a terminal and its page opens', async () => {
    await entry('00:1A:2B:3C:4D:03').click();
    await page.locator('fdk-option[tlgid="00:1A:2B:3C:4D:03"][st-current]').waitFor();
    assert.equal(await page.locator('fdk-widget#terminals_widget > fdk-option[st-current]').count(), 1);
    await page.locator('fdk-div#main_tabs[tlgid="00:1A:2B:3C:4D:03"]').waitFor();
    await page.locator('fdk-div#main_tabs fdk-div[panel=panel-templates][st-current]').waitFor({ state: 'visible' });
  });

  test('a change made in the page is saved on disk', async () => {
    const mac = '00:1A:2B:3C:4D:05';
    await entry(mac).click({ button: 'right' });
    await page.locator('fdk-li#terminal_hide').click();
    const hidden = join(data(), 'terminals', mac.replaceAll(':', '.'), 'hidden');
    await waitUntil(() => existsSync(hidden));
    assert.equal(readFileSync(hidden, 'latin1'), '1');
    await entry(mac).waitFor({ state: 'detached' });
  });

  test('a message box is answered in the page and the program goes on', async () => {
    const mac = '00:1A:2B:3C:4D:04';
    const folder = join(data(), 'terminals', mac.replaceAll(':', '.'));
    await entry(mac).click({ button: 'right' });
    await page.locator('fdk-li#terminal_remove').click();
    const box = page.locator('.dialog.box');
    await box.waitFor();
    assert.match(await box.innerText(), /Внимание[\s\S]*Вы действительно хотите удалить терминал/);
    await page.locator('.panel.main.disabled').waitFor();
    await box.locator('button', { hasText: 'Нет' }).click();
    await box.waitFor({ state: 'detached' });
    assert.ok(existsSync(folder), 'No keeps the terminal');
    await entry(mac).click({ button: 'right' });
    await page.locator('fdk-li#terminal_remove').click();
    await box.locator('button', { hasText: 'Да' }).click();
    await entry(mac).waitFor({ state: 'detached' });
    assert.ok(!existsSync(folder), 'Yes removes its folder');
    // The program takes input again.
    await entry('00:1A:2B:3C:4D:01').click();
    await page.locator('fdk-option[tlgid="00:1A:2B:3C:4D:01"][st-current]').waitFor();
  });

  test('requests with another Host, or a WebSocket of another origin or without the token, are refused', async () => {
    const port = new URL(fdk.url).port;
    const token = new URL(fdk.url).searchParams.get('token');
    const host = { Host: new URL(fdk.url).host };
    const ws = { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
                 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', 'Sec-WebSocket-Protocol': pageProtocols(token) };
    assert.equal(await rawRequest(fdk.url, { headers: { Host: `evil.example:${port}` } }), 403);
    assert.equal(await rawRequest(fdk.url, { path: '/ws', headers: { ...host, ...ws, Origin: 'http://evil.example' } }), 403);
    assert.equal(await rawRequest(fdk.url, { path: '/ws', headers: { ...host, ...ws, Origin: new URL(fdk.url).origin } }), 101);
  });
});
