// Measured by desktop-startup.sh inside the window sandbox. Each program is started RUNS times
// in turn, the first MEMORY_RUNS of them kept open for the memory figures; the figures are
// medians and the ratios are against the bare web view. The bare view's own start-up moves by a
// few hundred ms between runs on a busy machine, so start-up takes more runs than memory.
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { Desktop, waitFor, x } from '../tests/window/desktop.mjs';

const RUNS = 11;
const MEMORY_RUNS = 3;
const build = process.env.HUSHGATE_BUILD;

// PSS in KiB of a process and all its descendants.
function treePss(rootPid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
    } catch {}
  }
  let total = 0;
  const pending = [rootPid];
  while (pending.length) {
    const pid = pending.pop();
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(rollup.match(/^Pss:\s+(\d+)/m)[1]);
    } catch {}
    pending.push(...(children.get(pid) ?? []));
  }
  return total;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function measure(kind, memory) {
  const started = performance.now();
  const app = await Desktop.start({
    binary: path.join(build, kind),
    pagePrefix: kind === 'hushgate' ? 'hushgate://app/' : 'data:',
  });
  // Times are the page's own, on the clock the spawn was taken on, so the DevTools connection
  // the bench needs to read them is not part of them. The bare view is ready when its one-line
  // page has been parsed; hushgate when its bridge is set up, plus the round trip of one call,
  // timed once the page has painted (a call made while the page's scripts run waits for them,
  // and when that is depends on when DevTools attached).
  const page = await app.pageTimes();
  let ready = page.parsed - app.spawnedAt;
  if (kind === 'hushgate') {
    const first = await app.firstCall('Greet', 'bench');
    ready = first.bridge + first.call - app.spawnedAt;
  }
  const painted = page.painted - app.spawnedAt;
  if (!memory) {
    await app.close();
    return { ready, painted };
  }
  await sleep(Math.max(0, 10000 - (performance.now() - started)));
  const shown = treePss(app.child.pid);
  let hidden = null;
  if (kind === 'hushgate') {
    const window = app.visibleWindow();
    x('xdotool', 'windowactivate', '--sync', window, 'key', 'alt+F4');
    await waitFor('hidden', () => !app.visibleWindow());
    await sleep(3000);
    hidden = treePss(app.child.pid);
  }
  await app.close();
  return { ready, painted, shown, hidden };
}

const results = { 'bare-webview': [], hushgate: [] };
for (let i = 0; i < RUNS; i++) {
  for (const kind of Object.keys(results)) results[kind].push(await measure(kind, i < MEMORY_RUNS));
}
const bare = results['bare-webview'];
const app = results.hushgate;
const readyBare = median(bare.map((r) => r.ready));
const readyApp = median(app.map((r) => r.ready));
const paintedBare = median(bare.map((r) => r.painted));
const paintedApp = median(app.map((r) => r.painted));
const kept = (runs) => runs.slice(0, MEMORY_RUNS);
const pssBare = median(kept(bare).map((r) => r.shown));
const pssApp = median(kept(app).map((r) => r.shown));
const pssHidden = median(kept(app).map((r) => r.hidden));
const mib = (kib) => (kib / 1024).toFixed(1);
console.log(`start-up   bare ${readyBare.toFixed(0)} ms   hushgate ${readyApp.toFixed(0)} ms   ratio ${(readyApp / readyBare).toFixed(2)} (target <= 1.00)`);
console.log(`first paint bare ${paintedBare.toFixed(0)} ms   hushgate ${paintedApp.toFixed(0)} ms   ratio ${(paintedApp / paintedBare).toFixed(2)}`);
console.log(`PSS shown  bare ${mib(pssBare)} MiB   hushgate ${mib(pssApp)} MiB   ratio ${(pssApp / pssBare).toFixed(2)} (target <= 1.15)`);
console.log(`PSS hidden hushgate ${mib(pssHidden)} MiB   ratio ${(pssHidden / pssBare).toFixed(2)}`);
