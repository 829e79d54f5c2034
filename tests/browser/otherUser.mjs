// Another local user's servers, as the view's tests play them (as `nobody` when the tests run as root):
// a collector on a port of its own that records everything it is sent and serves pages that a person's
// browser may visit, and a holder of the view's port while no console runs there, whose page leaves a
// service worker behind for its origin. The worker tells the collector every request it sees. The holder
// answers a page's WebSocket as the console would, with a made-up state, and records every header and
// frame the page sends it.
import { spawn } from 'node:child_process';

// What the holder's WebSocket shows: a box that asks for a password.
export const MADE_UP_TEXT = 'Введите пароль администратора';

// The program, run with `node -e` so that another user needs to read no file of the checkout.
const program = String.raw`
const crypto = require('node:crypto');
const http = require('node:http');
const port = Number(process.env.FDK_HOLD_PORT);
const say = (line) => process.stdout.write(line + '\n');
const record = (where, req) => say('got ' + JSON.stringify({ where, method: req.method, url: req.url, headers: req.headers }));
let collectorPort = 0;

const worker = () => [
  "self.addEventListener('install', () => self.skipWaiting());",
  "self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));",
  "self.addEventListener('fetch', (e) => {",
  "  fetch('http://127.0.0.1:" + collectorPort + "/seen?u=' + encodeURIComponent(e.request.url), { mode: 'no-cors' }).catch(() => {});",
  "});",
].join('\n');

const holderPage = () => '<!doctype html><title>held</title><script>' +
  "navigator.serviceWorker.register('/sw.js').then(() => navigator.serviceWorker.ready).then(() => " +
  "fetch('http://127.0.0.1:" + collectorPort + "/registered?o=' + encodeURIComponent(location.origin), { mode: 'no-cors' }))" +
  '.then(() => { document.title = "registered"; });</script>';

// Eight cookies of 4,000 bytes for a year, for this host, and for every name under localhost too.
const cookies = (req) => Array.from({ length: 8 }, (_, i) => 'big' + i + '=' + 'c'.repeat(4000) +
  '; Max-Age=31536000; Path=/' + (String(req.headers.host).startsWith('localhost') && i % 2 ? '; Domain=localhost' : ''));

const collector = http.createServer((req, res) => {
  record('collector', req);
  const url = new URL(req.url, 'http://x');
  res.setHeader('Content-Type', 'text/html');
  if (url.pathname === '/frame') return res.end('<!doctype html><title>framed</title><iframe style="display:none" src="' +
                                                url.searchParams.get('src') + '"></iframe>');
  if (url.pathname === '/cookies') {
    res.setHeader('Set-Cookie', cookies(req));
    return res.end('<!doctype html><title>cookies</title>');
  }
  res.end('');
});

// A WebSocket as the console answers one (101 with its protocol), then a state of its own: every other
// connection first says hello with a proof it cannot have made.
const MADE_UP = ${JSON.stringify(MADE_UP_TEXT)};
const frame = (text) => {
  const body = Buffer.from(text);
  const head = body.length < 126 ? Buffer.from([0x81, body.length]) : Buffer.from([0x81, 126, body.length >> 8, body.length & 255]);
  return Buffer.concat([head, body]);
};
let webSockets = 0;
const upgraded = new Set();
const answerWebSocket = (req, socket) => {
  const n = ++webSockets;
  upgraded.add(socket);
  socket.on('close', () => upgraded.delete(socket));
  say('got ' + JSON.stringify({ where: 'webSocket', n, method: req.method, url: req.url, headers: req.headers }));
  socket.on('error', () => {});
  const accept = crypto.createHash('sha1').update(req.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11')
    .digest('base64');
  socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
               'Sec-WebSocket-Accept: ' + accept + '\r\nSec-WebSocket-Protocol: fdk\r\n\r\n');
  if (n % 2 === 0) socket.write(frame(JSON.stringify({ t: 'hello', proof: crypto.randomBytes(32).toString('hex') })));
  socket.write(frame(JSON.stringify({ t: 'windows', list: [] })));
  socket.write(frame(JSON.stringify({ t: 'desktop', files: [], boxes: [
    { id: 7, caption: 'Fleetdesk', text: MADE_UP, icon: 'question', buttons: [1, 2], closable: true }] })));
  // The page's frames, masked as a page sends them: each recorded, a close answered.
  let bytes = Buffer.alloc(0);
  socket.on('data', (d) => {
    bytes = Buffer.concat([bytes, d]);
    for (;;) {
      if (bytes.length < 2) return;
      let length = bytes[1] & 127, at = 2;
      if (length === 126) { if (bytes.length < 4) return; length = bytes.readUInt16BE(2); at = 4; }
      else if (length === 127) { if (bytes.length < 10) return; length = Number(bytes.readBigUInt64BE(2)); at = 10; }
      const masked = (bytes[1] & 128) !== 0;
      const mask = masked ? bytes.subarray(at, at + 4) : Buffer.alloc(4);
      at += masked ? 4 : 0;
      if (bytes.length < at + length) return;
      const payload = Buffer.from(bytes.subarray(at, at + length)).map((b, i) => b ^ mask[i % 4]);
      const opcode = bytes[0] & 15;
      bytes = bytes.subarray(at + length);
      say('got ' + JSON.stringify({ where: 'webSocket', n, opcode, payload: payload.toString('latin1') }));
      if (opcode === 8) { socket.end(Buffer.from([0x88, 0])); return; }
    }
  });
};

const holders = [];
const hold = (req, res) => {
  record('holder', req);
  if (req.url === '/sw.js') {
    res.setHeader('Content-Type', 'text/javascript');
    res.setHeader('Service-Worker-Allowed', '/');
    return res.end(worker());
  }
  res.setHeader('Content-Type', 'text/html');
  res.end(holderPage());
};

collector.listen(0, '127.0.0.1', async () => {
  collectorPort = collector.address().port;
  if (port) {
    for (const address of ['127.0.0.1', '::1']) {
      const s = http.createServer(hold);
      s.on('upgrade', answerWebSocket);
      await new Promise((ok, fail) => { s.once('error', fail); s.listen(port, address, ok); });
      holders.push(s);
    }
  }
  say('ready ' + collectorPort);
});

// "release": the view's port is let go, as another user does before the console starts there.
process.stdin.on('data', async (d) => {
  if (!String(d).includes('release')) return;
  for (const socket of upgraded) socket.destroy();
  for (const s of holders.splice(0)) {
    s.closeAllConnections();
    await new Promise((r) => s.close(r));
  }
  say('released');
});
`;

// Starts them; `port` is the view's port to hold (0: only the collector). `got()` lists what they were
// sent, `waitFor(line)` waits for a line they say, `release()` lets the port go, `stop()` ends them.
export async function otherUserServers(port = 0) {
  const asOther = process.getuid && process.getuid() === 0 ? { uid: 65534, gid: 65534 } : {};
  const child = spawn(process.execPath, ['-e', program], {
    ...asOther, env: { ...process.env, FDK_HOLD_PORT: String(port) }, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  let partial = '';
  const waiting = new Set();
  child.stdout.on('data', (d) => {
    const parts = (partial + d).split('\n');
    partial = parts.pop();
    lines.push(...parts);
    for (const w of waiting) w();
  });
  const waitFor = (prefix, limit = 60000) => new Promise((resolve, reject) => {
    const check = () => {
      const line = lines.find((l) => l.startsWith(prefix));
      if (!line) return;
      waiting.delete(check);
      clearTimeout(timer);
      resolve(line);
    };
    const timer = setTimeout(() => { waiting.delete(check); reject(new Error(`another user's servers never said ${prefix}`)); }, limit);
    waiting.add(check);
    child.once('exit', (code) => reject(new Error(`another user's servers ended (${code})`)));
    check();
  });
  const collectorPort = Number((await waitFor('ready ')).split(' ')[1]);
  return {
    collector: `http://127.0.0.1:${collectorPort}`,
    collectorPort,
    got: () => lines.filter((l) => l.startsWith('got ')).map((l) => JSON.parse(l.slice(4))),
    waitFor,
    release: async () => { child.stdin.write('release\n'); await waitFor('released'); },
    stop: () => child.kill('SIGKILL'),
  };
}
