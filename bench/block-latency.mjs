// Measured by block-latency.sh inside the window sandbox. Each run blocks one more website for
// the next minutes through the websites screen and times, with the page's own clock and a watch
// on the hosts file, where the time from the click to the hosts file goes. Figures are medians.
import { readFileSync } from 'node:fs';
import { Desktop, hostsFile, waitFor } from '../tests/window/desktop.mjs';

const RUNS = Number(process.env.HUSHGATE_BLOCK_RUNS ?? 15);
const service = 'http://127.0.0.1:8787';
const account = { name: 'Bench User', email: `bench.${process.pid}@example.com`, password: 'bench-password-1' };

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Records, with the page's clock: the click on a dialog's submit button, each list request's
// start and end, and when each website list is sent to the backend.
function instrumentPage() {
  const log = (window.__latency ??= { clicks: [], requests: [], syncs: [] });
  document.addEventListener(
    'click',
    (event) => {
      if (event.target.closest?.('[role="dialog"] button[type="submit"]')) log.clicks.push(Date.now());
    },
    true,
  );
  performance.setResourceTimingBufferSize(10000);
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    const entry = { method, url: String(url), start: 0, end: 0 };
    this.addEventListener('loadstart', () => (entry.start = Date.now()));
    this.addEventListener('loadend', () => {
      entry.end = Date.now();
      // When the answer was in, by the network's own timing, before the page got round to it.
      const timing = performance.getEntriesByName(new URL(entry.url, location.href).href).at(-1);
      entry.answered = timing ? performance.timeOrigin + timing.responseEnd : entry.end;
      log.requests.push(entry);
    });
    return open.call(this, method, url, ...rest);
  };
  // The bound object is frozen; its calls go out through the channel's transport as texts.
  const transport = window.qt?.webChannelTransport;
  const send = transport.send.bind(transport);
  transport.send = (message) => {
    const text = typeof message === 'string' ? message : JSON.stringify(message);
    if (text.includes('domain')) log.syncs.push({ text, start: Date.now() });
    return send(message);
  };
}

// When the hosts file first holds `domain`, by this process's clock (the same wall clock).
function watchHosts(domain) {
  return new Promise((resolve) => {
    const poll = setInterval(() => {
      if (readFileSync(hostsFile, 'utf8').includes(` ${domain}\n`)) {
        clearInterval(poll);
        resolve(Date.now());
      }
    }, 2);
  });
}

async function signUp() {
  const answer = await fetch(`${service}/api/auth/sign-up/email`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(account),
  });
  if (!answer.ok) throw new Error(`sign-up: ${answer.status} ${await answer.text()}`);
}

await signUp();
const app = await Desktop.start();
try {
  const { page } = app;
  await page.evaluate(instrumentPage);
  await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
  await page.locator('#login-email').fill(account.email);
  await page.locator('#login-password').fill(account.password);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('heading', { name: 'Block websites' }).waitFor();
  await page.getByText('No websites blocked yet.').waitFor();
  await new Promise((resolve) => setTimeout(resolve, 1000));

  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    const domain = `bench${i}-${process.pid}.example`;
    await page.locator('#site-input').fill(domain);
    await page.getByRole('button', { name: 'Block', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Daily website block' });
    await dialog.waitFor();
    const written = watchHosts(domain);
    await dialog.getByRole('button', { name: 'Block' }).click();
    const hostsAt = await written;
    await dialog.waitFor({ state: 'detached' });
    await page.getByText(domain, { exact: true }).waitFor();
    const log = await page.evaluate(() => window.__latency);
    const click = log.clicks.at(-1);
    const post = log.requests.find((r) => r.method.toUpperCase() === 'POST' && r.start >= click);
    const reload = log.requests.find(
      (r) => r.method.toUpperCase() === 'GET' && /\/website$/.test(r.url) && r.start >= post.end,
    );
    const sync = log.syncs.find((s) => s.text.includes(domain) && s.start >= click);
    const reloadFirst = Boolean(reload && reload.end <= sync.start);
    runs.push({
      total: hostsAt - click,
      toPost: post.start - click,
      post: post.end - post.start,
      postLate: post.end - post.answered,
      reload: reloadFirst ? reload.end - reload.start : null,
      toSync: sync.start - post.end,
      hostsSeen: hostsAt - sync.start,
    });
    // The next block starts from a quiet screen.
    await new Promise((resolve) => setTimeout(resolve, 300));
  }

  // Floors in the same window: one bridge call, one list request.
  const floors = { bridge: [], get: [] };
  for (let i = 0; i < RUNS; i++) {
    floors.bridge.push(
      await page.evaluate(async () => {
        const start = performance.now();
        await window.App.Greet('bench');
        return performance.now() - start;
      }),
    );
    floors.get.push(
      await page.evaluate(async (url) => {
        const start = performance.now();
        await fetch(`${url}/website`, {
          headers: { Authorization: `Bearer ${localStorage.getItem('hushgate.bearer_token')}` },
        });
        return performance.now() - start;
      }, service),
    );
  }

  const ms = (value) => (value === null || value === undefined ? '   -' : `${Math.round(value)}`.padStart(4));
  const step = (name) => median(runs.map((r) => r[name]).filter((v) => v !== null));
  const reloads = runs.filter((r) => r.reload !== null).length;
  console.log(`runs ${RUNS}, medians in ms`);
  console.log(`  click to POST sent                  ${ms(step('toPost'))}`);
  console.log(`  POST at the service                 ${ms(step('post'))}   (of which the page was busy ${ms(step('postLate'))})`);
  console.log(`  POST answered to hand-over sent     ${ms(step('toSync'))}   (a list reload came first in ${reloads} of ${RUNS} runs${reloads ? `, median ${ms(step('reload'))}` : ''})`);
  console.log(`  hand-over sent to hosts file        ${ms(step('hostsSeen'))}`);
  console.log(`  click to hosts file                 ${ms(step('total'))}   (target <= 300; max ${Math.round(Math.max(...runs.map((r) => r.total)))})`);
  console.log(`floors: bridge call ${ms(median(floors.bridge))}   list request ${ms(median(floors.get))}`);
} finally {
  await app.close();
}
