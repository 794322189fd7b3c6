// Where the desktop start-up goes, phase by phase, for programs started in turn (medians of RUNS
// each, default 9). Any program whose name starts with "hushgate" is measured to its first bridge
// call, as desktop-startup.mjs does; others (bare-webview) until their page shows "ready". Copies
// of hushgate built from other trees compare two front ends under the same load.
//   HUSHGATE_BUILD=build tests/window/sandbox.sh node bench/desktop-startup-timeline.mjs \
//     [hushgate-before] hushgate bare-webview
// (desktop-startup.sh builds the front end the executable embeds; build it first when running
// this one alone.)
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { Desktop } from '../tests/window/desktop.mjs';

const RUNS = Number(process.env.RUNS ?? 9);
const build = process.env.HUSHGATE_BUILD;
const programs = process.argv.length > 2 ? process.argv.slice(2) : ['hushgate', 'bare-webview'];

// CPU time in ms of a process tree, by Chromium process type ("browser" for the program itself).
function treeCpu(rootPid) {
  const children = new Map();
  const cpu = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(fields[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
      cpu.set(Number(entry), ((Number(fields[11]) + Number(fields[12])) * 1000) / 100);
    } catch {}
  }
  const byType = {};
  const pending = [rootPid];
  while (pending.length) {
    const pid = pending.pop();
    let type = 'browser';
    try {
      type = readFileSync(`/proc/${pid}/cmdline`, 'utf8').match(/--type=([a-z-]+)/)?.[1] ?? type;
    } catch {}
    byType[type] = (byType[type] ?? 0) + (cpu.get(pid) ?? 0);
    pending.push(...(children.get(pid) ?? []));
  }
  return byType;
}

async function measure(program) {
  const ours = program.startsWith('hushgate');
  const app = await Desktop.start({
    binary: path.join(build, program),
    pagePrefix: ours ? 'hushgate://app/' : 'data:',
  });
  const phases = { attached: Date.now() - app.spawnedAt };
  if (ours) {
    const first = await app.firstCall('Greet', 'bench');
    phases.bridge = first.bridge - app.spawnedAt;
    phases.call = first.call;
  } else {
    await app.page.waitForFunction(() => document.body?.textContent.includes('ready'));
  }
  phases.ready = Date.now() - app.spawnedAt;
  for (const [type, ms] of Object.entries(treeCpu(app.child.pid))) phases[`cpu ${type}`] = ms;
  const page = await app.page.evaluate(() => {
    const navigation = performance.getEntriesByType('navigation')[0];
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    return {
      origin: performance.timeOrigin,
      html: navigation?.responseEnd,
      dcl: navigation?.domContentLoadedEventEnd,
      fcp: paint?.startTime,
    };
  });
  const navigation = page.origin - app.spawnedAt;
  Object.assign(phases, {
    navigation,
    html: navigation + page.html,
    dcl: navigation + page.dcl,
    fcp: page.fcp === undefined ? NaN : navigation + page.fcp,
  });
  await app.close();
  return phases;
}

const median = (values) => {
  const known = values.filter((v) => !Number.isNaN(v)).sort((a, b) => a - b);
  return known.length ? Math.round(known[Math.floor(known.length / 2)]) : '-';
};
const results = Object.fromEntries(programs.map((p) => [p, []]));
for (let i = 0; i < RUNS; i++) {
  for (const program of programs) results[program].push(await measure(program));
}
console.log(`ms after the program was started, medians of ${RUNS} (cpu: by process type, at ready)`);
for (const [program, runs] of Object.entries(results)) {
  const names = [...new Set(runs.flatMap(Object.keys))];
  console.log(program.padEnd(16), names.map((n) => `${n} ${median(runs.map((r) => r[n] ?? NaN))}`).join('  '));
}
