// Run by connection-after-block.sh. Does a page opened before a website block keep reaching its
// site afterwards, and what does ending open connections cost a site that stays allowed?
//   node connection-after-block.mjs site   the stand-in sites, in their own network namespace:
//     distraction.test on 192.0.2.1:80 and other.test on 192.0.2.3:80, a DNS server for both
//     names on 192.0.2.53, and the request log at 192.0.2.1:8081/log
//   node connection-after-block.mjs        the person's browser (Debian's Chromium, headless)
//     with one tab on each site; hushgated is then asked to block distraction.test, as the window
//     would ask it
// The servers number their TCP connections, so each request shows whether it came over a
// connection opened before the block. Printed: one line per step.
import dgram from 'node:dgram';
import http from 'node:http';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';

const sites = { 'distraction.test': '192.0.2.1', 'other.test': '192.0.2.3' };
const logAddress = 'http://192.0.2.1:8081/log';

// The page holds an event stream open (a long-lived connection, like a feed or a video) and
// keeps when each message came.
const page = `<!doctype html><title>site</title><p id="ticks">0</p>
<script>
  window.times = [];
  new EventSource('/events').onmessage = () => {
    times.push(performance.now());
    document.getElementById('ticks').textContent = times.length;
  };
</script>`;

function serveSites() {
  const requests = [];
  let nextConnection = 0;
  for (const [name, address] of Object.entries(sites)) {
    const server = http.createServer((req, res) => {
      const connection = req.socket.hushgateId;
      requests.push({ site: name, path: req.url.split('?')[0], connection });
      if (req.url === '/events') {
        res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-store' });
        const timer = setInterval(() => res.write(`data: tick\n\n`), 100);
        req.on('close', () => clearInterval(timer));
        return;
      }
      if (req.url.startsWith('/ping')) {
        res.writeHead(200, { 'content-type': 'application/json', 'cache-control': 'no-store' });
        res.end(JSON.stringify({ connection }));
        return;
      }
      res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
      res.end(page);
    });
    server.on('connection', (socket) => (socket.hushgateId = ++nextConnection));
    // The browser, not the server, decides how long an idle connection lives.
    server.keepAliveTimeout = 10 * 60 * 1000;
    server.listen(80, address);
  }
  http
    .createServer((req, res) => res.end(JSON.stringify(requests)))
    .listen(8081, sites['distraction.test']);

  // A DNS server for the two names: an A record each, nothing else.
  const dns = dgram.createSocket('udp4');
  dns.on('message', (query, from) => {
    let at = 12;
    const labels = [];
    while (query[at] !== 0) {
      labels.push(query.subarray(at + 1, at + 1 + query[at]).toString());
      at += query[at] + 1;
    }
    const question = query.subarray(12, at + 5);
    const type = query.readUInt16BE(at + 1);
    const address = sites[labels.join('.').toLowerCase()];
    const answer =
      address && type === 1
        ? Buffer.from([0xc0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, ...address.split('.').map(Number)])
        : Buffer.alloc(0);
    const header = Buffer.alloc(12);
    query.copy(header, 0, 0, 2);
    header.writeUInt16BE(address ? 0x8180 : 0x8183, 2);
    header.writeUInt16BE(1, 4);
    header.writeUInt16BE(answer.length ? 1 : 0, 6);
    dns.send(Buffer.concat([header, question, answer]), from.port, from.address);
  });
  dns.bind(53, '192.0.2.53');
}

async function measure() {
  const name = 'distraction.test';
  const url = `http://${name}/`;
  const settle = Number(process.env.HUSHGATE_SETTLE_MS ?? 2000);
  const idleWait = Number(process.env.HUSHGATE_IDLE_WAIT_MS ?? 15000);

  const report = (step, text) => console.log(`${step.padEnd(46)} ${text}`);
  const requests = async () => (await fetch(logAddress)).json();
  const describe = (list) => list.map((r) => `${r.path}@${r.connection}`).join(' ') || 'none';
  const ticks = async (tab) =>
    Number(await tab.evaluate(() => document.getElementById('ticks')?.textContent));
  const times = async (tab) => tab.evaluate(() => window.times);

  async function ping(tab) {
    try {
      const answer = await tab.evaluate(async () => (await fetch(`/ping?${Math.random()}`)).json());
      return `reached, connection ${answer.connection}`;
    } catch (error) {
      return `failed (${String(error.message).split('\n')[0]})`;
    }
  }

  async function load(tab, how) {
    const from = (await requests()).length;
    try {
      const response = how === 'reload' ? await tab.reload() : await tab.goto(url);
      const status = response?.status();
      return `${status ? `status ${status}` : 'loaded'}, requests ${describe((await requests()).slice(from))}`;
    } catch (error) {
      return `failed (${String(error.message).split('\n')[0]})`;
    }
  }

  const browser = process.env.HUSHGATE_BROWSER === 'firefox' ? await firefox() : await chromium();
  try {
    const context = await browser.newContext();
    const first = await context.newPage();
    report('before the block: open the page', await load(first, 'goto'));
    const other = await context.newPage();
    await other.goto('http://other.test/');
    await sleep(1000);
    report('before the block: event stream', `${await ticks(first)} messages`);
    report('before the block: fetch from the page', await ping(first));

    // Asked as the window asks it: the whole list, a window running now.
    const clock = (minutes) => {
      const at = new Date(Date.now() + minutes * 60000);
      return `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;
    };
    const asked = performance.now();
    const otherAsked = await other.evaluate(() => performance.now());
    const blockedAt = await ticks(first);
    execFileSync('busctl', [
      `--address=${process.env.DBUS_SYSTEM_BUS_ADDRESS}`,
      'call',
      'app.hushgate.Blocker1',
      '/app/hushgate/Blocker1',
      'app.hushgate.Blocker1',
      'SetWebsites',
      'a(sss)',
      '1',
      name,
      clock(-60),
      clock(120),
    ]);
    report('block asked of hushgated', `answered in ${Math.round(performance.now() - asked)} ms`);
    await sleep(1000);
    const afterOne = await ticks(first);
    await sleep(Math.max(0, settle - 1000));
    report('after 1 s: event stream', `${afterOne - blockedAt} more messages`);
    report(`after ${settle} ms: event stream`, `${(await ticks(first)) - afterOne} more since 1 s`);
    report(`after ${settle} ms: fetch from the open page`, await ping(first));
    const second = await context.newPage();
    report(`after ${settle} ms: new tab, same profile`, await load(second, 'goto'));
    report(`after ${settle} ms: reload of the open tab`, await load(first, 'reload'));
    const fresh = await (await browser.newContext()).newPage();
    report(`after ${settle} ms: new tab, fresh profile`, await load(fresh, 'goto'));

    // Longer than Chromium keeps a connection that has never been used for a second request.
    await sleep(idleWait);
    const later = `after ${settle + idleWait} ms:`;
    report(`${later} first tab`, Number.isNaN(await ticks(first)) ? 'error page' : 'page');
    report(`${later} new tab's event stream`, `${await ticks(second)} messages since it opened`);
    report(`${later} fetch from the new tab`, await ping(second));
    report(`${later} another new tab, same profile`, await load(await context.newPage(), 'goto'));

    // The allowed site: its stream's connections and the longest pause in its messages after
    // the block (the stream sends every 100 ms).
    const streams = (await requests()).filter((r) => r.site === 'other.test' && r.path === '/events');
    const arrivals = (await times(other)).filter((t) => t >= otherAsked);
    let gap = 0;
    for (let i = 1; i < arrivals.length; i++) gap = Math.max(gap, arrivals[i] - arrivals[i - 1]);
    report('other.test (allowed): stream reconnects', `${streams.length - 1}`);
    report('other.test (allowed): longest pause', `${Math.round(gap)} ms (messages every 100 ms)`);
  } finally {
    await browser.close();
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Debian's Chromium through the window tests' copy of the browser driver.
async function chromium() {
  const { chromium: driver } = createRequire(
    new URL('../tests/window/package.json', import.meta.url),
  )('playwright-core');
  return driver.launch({
    executablePath: process.env.HUSHGATE_CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Debian's Firefox ESR, headless, driven over WebDriver BiDi with the few calls the steps make,
// shaped like the driver's browser, context and page.
async function firefox() {
  const profile = mkdtempSync(join(process.env.HOME, 'firefox-'));
  const child = spawn(
    process.env.HUSHGATE_FIREFOX ?? '/usr/bin/firefox-esr',
    ['--headless', '--no-remote', '--profile', profile, '--remote-debugging-port=9222'],
    { stdio: 'ignore' },
  );
  let socket;
  for (let tries = 0; !socket; tries++) {
    try {
      socket = await new Promise((resolve, reject) => {
        const ws = new WebSocket('ws://127.0.0.1:9222/session');
        ws.onopen = () => resolve(ws);
        ws.onerror = () => reject(new Error('no BiDi endpoint'));
      });
    } catch (error) {
      if (tries > 150) throw error;
      await sleep(200);
    }
  }
  let lastId = 0;
  const pending = new Map();
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    const waiting = pending.get(message.id);
    if (!waiting) return;
    pending.delete(message.id);
    if (message.type === 'error') waiting.reject(new Error(`${message.error}: ${message.message}`));
    else waiting.resolve(message.result);
  };
  const send = (method, params) =>
    new Promise((resolve, reject) => {
      const id = ++lastId;
      pending.set(id, { resolve, reject });
      socket.send(JSON.stringify({ id, method, params }));
    });
  const value = (remote) => {
    if (remote.type === 'array') return remote.value.map(value);
    if (remote.type === 'object') return Object.fromEntries(remote.value.map(([k, v]) => [k, value(v)]));
    if (remote.type === 'number' && typeof remote.value === 'string') return Number(remote.value);
    return remote.value;
  };
  const page = (context) => ({
    async evaluate(fn) {
      const result = await send('script.evaluate', {
        expression: `(${fn})()`,
        target: { context },
        awaitPromise: true,
      });
      if (result.type === 'exception') throw new Error(result.exceptionDetails.text);
      return value(result.result);
    },
    async loaded() {
      const address = await this.evaluate(() => document.documentURI);
      if (address.startsWith('about:neterror')) throw new Error(/e=([^&]+)/.exec(address)[1]);
      return null;
    },
    async goto(url) {
      await send('browsingContext.navigate', { context, url, wait: 'complete' });
      return this.loaded();
    },
    async reload() {
      await send('browsingContext.reload', { context, wait: 'complete' });
      return this.loaded();
    },
  });
  await send('session.new', { capabilities: {} });
  return {
    async newContext() {
      const { userContext } = await send('browser.createUserContext', {});
      return {
        newPage: async () =>
          page((await send('browsingContext.create', { type: 'tab', userContext })).context),
      };
    },
    async close() {
      await send('browser.close', {}).catch(() => {});
      child.kill();
    },
  };
}

if (process.argv[2] === 'site') serveSites();
else await measure();
