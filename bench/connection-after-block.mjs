// Run by connection-after-block.sh in its own network namespace with a private /etc. Does a page
// opened before a website block keep reaching its site afterwards? A page server on 127.0.0.2
// stands in for the site; the hosts file first gives the name that address (as the site's DNS
// answer would), then Hushgate's section maps the name to 0.0.0.0 instead, written as the hosts
// writer writes: a new file renamed over /etc/hosts, or (HUSHGATE_HOSTS_WRITE=in-place) the file
// rewritten in place, which is what happens where /etc/hosts is a file bound over the real one.
// Debian's Chromium, headless.
//
// The server numbers its TCP connections, so each request shows whether it came over a
// connection opened before the block. Printed: one line per step.
import http from 'node:http';
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';

// The window tests' copy of the browser driver.
const { chromium } = createRequire(new URL('../tests/window/package.json', import.meta.url))(
  'playwright-core',
);

const hostsFile = '/etc/hosts';
const inPlace = process.env.HUSHGATE_HOSTS_WRITE === 'in-place';
const name = 'distraction.test';
const port = 8080;
const url = `http://${name}:${port}/`;
const settle = Number(process.env.HUSHGATE_SETTLE_MS ?? 2000);
const idleWait = Number(process.env.HUSHGATE_IDLE_WAIT_MS ?? 15000);

// The page holds an event stream open (a long-lived connection, like a feed or a video) and
// counts its messages.
const page = `<!doctype html><title>distraction</title><p id="ticks">0</p>
<script>
  let ticks = 0;
  new EventSource('/events').onmessage = () => (document.getElementById('ticks').textContent = ++ticks);
</script>`;

let nextConnection = 0;
const requests = [];
const server = http.createServer((req, res) => {
  const connection = req.socket.hushgateId;
  requests.push({ path: req.url, connection });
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
await new Promise((resolve) => server.listen(port, '127.0.0.2', resolve));

const plainHosts = readFileSync(hostsFile, 'utf8');
writeFileSync(hostsFile, `${plainHosts}127.0.0.2\t${name}\n`);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const report = (step, text) => console.log(`${step.padEnd(44)} ${text}`);
const newRequests = (from) => requests.slice(from).map((r) => `${r.path}@${r.connection}`).join(' ');

// The stream's message count, or NaN where the tab shows an error page.
async function ticks(tab) {
  return Number(await tab.evaluate(() => document.getElementById('ticks')?.textContent));
}

async function ping(tab) {
  try {
    const answer = await tab.evaluate(async () => (await fetch(`/ping?${Math.random()}`)).json());
    return `reached, connection ${answer.connection}`;
  } catch (error) {
    return `failed (${String(error.message).split('\n')[0]})`;
  }
}

async function load(tab, how) {
  const from = requests.length;
  try {
    const response = how === 'reload' ? await tab.reload() : await tab.goto(url);
    return `status ${response?.status()}, requests ${newRequests(from) || 'none'}`;
  } catch (error) {
    return `failed (${String(error.message).split('\n')[0]})`;
  }
}

const browser = await chromium.launch({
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
try {
  const context = await browser.newContext();
  const first = await context.newPage();
  report('before the block: open the page', await load(first, 'goto'));
  await sleep(1000);
  report('before the block: event stream', `${await ticks(first)} messages`);
  report('before the block: fetch from the page', await ping(first));

  const blocked = `${plainHosts}# hushgate-start\n0.0.0.0\t${name}\n# hushgate-end\n`;
  if (inPlace) {
    writeFileSync(hostsFile, blocked);
  } else {
    writeFileSync(`${hostsFile}.new`, blocked);
    renameSync(`${hostsFile}.new`, hostsFile);
  }
  report('block written', inPlace ? 'in place' : 'renamed over /etc/hosts');
  const blockedAt = await ticks(first);
  await sleep(settle);
  report(`after ${settle} ms: event stream`, `${(await ticks(first)) - blockedAt} more messages`);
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
} finally {
  await browser.close();
  server.close();
  server.closeAllConnections();
}
