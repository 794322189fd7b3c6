// Measured by hidden-interval.sh inside the window sandbox: the program started hidden, as at
// login, with a one-minute interval timer in its page like the one that loads the lists, and
// nothing attached to the page in between (an attached DevTools client makes it count as
// visible). After MINUTES the gaps between the timer's runs are read; the engine holds the timers
// of a page hidden for five minutes to one wake-up a minute unless told otherwise.
import { Desktop } from '../tests/window/desktop.mjs';

const minutes = Number(process.env.MINUTES ?? 11);
const app = await Desktop.start({ args: ['--hidden'], playwright: false });
try {
  await app.evaluate(`
    window.benchTicks = [Date.now()];
    setInterval(() => window.benchTicks.push(Date.now()), 60000);
    document.visibilityState`);
  await new Promise((resolve) => setTimeout(resolve, minutes * 60_000 + 5_000));
  const [visibility, ticks] = await app.evaluate('[document.visibilityState, window.benchTicks]');
  const gaps = ticks.slice(1).map((at, i) => (at - ticks[i]) / 1000);
  const late = gaps.slice(5);
  console.log(`page ${visibility} for ${minutes} min; gaps between runs (s): ${gaps.map((g) => g.toFixed(1)).join(' ')}`);
  console.log(`after five hidden minutes: longest gap ${Math.max(...late).toFixed(1)} s (target <= 61)`);
} finally {
  await app.close();
}
