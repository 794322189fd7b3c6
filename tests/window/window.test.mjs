// The real window: the built program under Xvfb in the sandbox, driven through DevTools and
// the X server. One program run serves the whole file, in order; it ends through the tray.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Desktop, hostsText, screenshot, tryX, waitFor, x } from './desktop.mjs';

const sandbox = process.env.HUSHGATE_SANDBOX;
if (!sandbox) throw new Error('run through tests/window/sandbox.sh');

// A menu folder whose one entry is a FIFO: reading the installed programs waits on it until
// the test writes, which makes ListInstalledSoftware a call that takes as long as the test wants.
const slowData = path.join(sandbox, 'slow-data');
const slowEntry = path.join(slowData, 'applications', 'slow.desktop');

// A daily window around the present minute, in the program's local time.
function windowAroundNow() {
  const at = (offsetMinutes) => {
    const d = new Date(Date.now() + offsetMinutes * 60000);
    return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  };
  return [at(-60), at(60)];
}

function opened() {
  const file = process.env.HUSHGATE_OPENED_URLS;
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean).sort() : [];
}

function section(hosts) {
  const match = hosts.match(/# hushgate-start\n([\s\S]*?)# hushgate-end/);
  return match ? match[1] : null;
}

// Threads of the program waiting in open() on a FIFO with no writer.
function threadsWaitingOnFifo(pid) {
  const tasks = `/proc/${pid}/task`;
  return readdirSync(tasks).filter((tid) => {
    try {
      return readFileSync(`${tasks}/${tid}/wchan`, 'utf8').includes('wait_for_partner');
    } catch {
      return false;
    }
  }).length;
}

describe('the desktop window', { concurrency: false, timeout: 120000 }, () => {
  let app;
  const [start, end] = windowAroundNow();

  before(async () => {
    mkdirSync(path.dirname(slowEntry), { recursive: true });
    execFileSync('mkfifo', [slowEntry]);
    app = await Desktop.start({
      env: { XDG_DATA_DIRS: `${slowData}:${process.env.XDG_DATA_DIRS ?? '/usr/local/share:/usr/share'}` },
    });
    await app.bridge();
  });

  after(async () => {
    if (app?.running) screenshot('window-at-failure');
    await app?.close();
    rmSync(slowEntry, { force: true });
  });

  test('loads the page at the root of its own origin', async () => {
    // The front end's router may move on from "/" at once; the origin stays.
    assert.ok(app.page.url().startsWith('hushgate://app/'), app.page.url());
    assert.equal(await app.page.evaluate(() => location.origin), 'hushgate://app');
    assert.equal(await app.page.evaluate(() => document.contentType), 'text/html');
    await waitFor('the window', () => app.visibleWindow());
    assert.equal(await app.page.evaluate(() => window.isSecureContext), true);
    screenshot('window-started');
  });

  test('binds every operation of the application object', async () => {
    const names = await app.page.evaluate(() => Object.keys(window.App).sort());
    assert.deepEqual(names, [
      'BlockSoftware', 'BlockWebsite', 'ClearSoftwareBlocksForTesting',
      'ClearWebsiteBlocksForTesting', 'Greet', 'ListBlockedSoftware', 'ListBlockedWebsites',
      'ListInstalledSoftware', 'SyncBlockedSoftware', 'SyncBlockedWebsites', 'UnblockSoftware',
      'UnblockWebsite',
    ]);
    assert.deepEqual(await app.call('Greet', 'Ada'), { ok: true, value: "Hello Ada, It's show time!" });
  });

  test('blocks, lists, syncs and clears websites in the hosts file', async () => {
    const blocked = await app.call('BlockWebsite', 'https://www.Example.com/path', start, end);
    assert.equal(blocked.ok, true, blocked.error);
    assert.deepEqual(Object.keys(blocked.value), ['domain', 'message']);
    assert.equal(blocked.value.domain, 'example.com');
    assert.match(section(hostsText()) ?? '', /127\.0\.0\.1\s+example\.com/);

    const listed = await app.call('ListBlockedWebsites');
    assert.deepEqual(listed, { ok: true, value: [{ domain: 'example.com', startTime: start, endTime: end }] });
    assert.deepEqual(Object.keys(listed.value[0]), ['domain', 'startTime', 'endTime']);

    // A record without a key arrives with that key empty, and an empty end is refused.
    const synced = await app.call('SyncBlockedWebsites', [
      { domain: 'news.example.org', startTime: start, endTime: end },
      { domain: 'video.example.net', startTime: start, endTime: end },
    ]);
    assert.deepEqual(synced, { ok: true, value: undefined });
    const hosts = section(hostsText()) ?? '';
    assert.match(hosts, /news\.example\.org/);
    assert.match(hosts, /video\.example\.net/);
    assert.doesNotMatch(hosts, /\bexample\.com/);

    const cleared = await app.call('ClearWebsiteBlocksForTesting');
    assert.deepEqual(cleared, {
      ok: true,
      value: { domain: '', message: 'Cleared all website blocks and Hushgate hosts entries.' },
    });
    assert.equal(section(hostsText()), null);
    assert.match(hostsText(), /^127\.0\.0\.1\tlocalhost$/m);
  });

  test("rejects with the backend's own message as a plain string", async () => {
    const refused = await app.call('BlockWebsite', 'example.com', '25:00', end);
    assert.equal(refused.ok, false);
    assert.equal(refused.type, 'string');
    assert.match(refused.error, /start time/);
    const missingKey = await app.call('SyncBlockedWebsites', [{ domain: 'example.com', startTime: start }]);
    assert.equal(missingKey.ok, false);
    assert.equal(missingKey.type, 'string');
    const notAList = await app.call('SyncBlockedWebsites', 'example.com');
    assert.deepEqual(notAList, { ok: false, error: 'argument 1 is not a list', type: 'string' });
  });

  test('syncs software blocks and lists the installed programs', async () => {
    assert.deepEqual(await app.call('SyncBlockedSoftware', []), { ok: true, value: undefined });
    assert.deepEqual(await app.call('ListBlockedSoftware'), { ok: true, value: [] });
    const listing = app.call('ListInstalledSoftware');
    await waitFor('the listing to reach the slow entry', () => threadsWaitingOnFifo(app.child.pid) === 1);
    writeFileSync(slowEntry, '[Desktop Entry]\nType=Application\nName=Slow\nExec=true\n');
    const installed = await listing;
    assert.equal(installed.ok, true, installed.error);
    assert.ok(Array.isArray(installed.value));
    for (const row of installed.value) assert.deepEqual(Object.keys(row), ['name', 'processName', 'iconBase64']);
  });

  test('runs two slow calls at the same time', async () => {
    const first = app.call('ListInstalledSoftware');
    const second = app.call('ListInstalledSoftware');
    // Both calls wait inside the program at once; run one after the other, only one would.
    await waitFor('both calls to be running', () => threadsWaitingOnFifo(app.child.pid) === 2);
    writeFileSync(slowEntry, '');
    const answers = await Promise.all([first, second]);
    assert.deepEqual(answers.map((a) => a.ok), [true, true]);
  });

  test('stays on its origin and sends web addresses to the system browser', async () => {
    await app.page.evaluate(() => {
      window.stillHere = true;
      location.href = 'https://example.com/elsewhere';
    });
    await app.page.evaluate(() => {
      const link = document.createElement('a');
      link.href = 'https://example.com/signup';
      document.body.appendChild(link);
      link.click();
      location.href = 'file:///etc/passwd';
    });
    const viaRuntime = await app.page.evaluate(() =>
      Promise.allSettled([
        window.hushgateRuntime.openURL('https://example.com/pricing'),
        window.hushgateRuntime.openURL('javascript:alert(1)'),
      ]).then((r) => r.map((s) => s.status)),
    );
    assert.deepEqual(viaRuntime, ['fulfilled', 'rejected']);
    // A web address the page goes to is handed to the browser too; the view never leaves.
    await waitFor('the browser to be asked', () => opened().length >= 3);
    assert.deepEqual(opened(), [
      'https://example.com/elsewhere',
      'https://example.com/pricing',
      'https://example.com/signup',
    ]);
    assert.ok(app.page.url().startsWith('hushgate://app/'));
    assert.equal(await app.page.evaluate(() => window.stillHere), true);
  });

  test('F11 toggles fullscreen once per press', async () => {
    const window = await waitFor('the window', () => app.visibleWindow());
    x('xdotool', 'windowactivate', '--sync', window);
    x('xdotool', 'key', 'F11');
    await waitFor('fullscreen', () => app.isFullscreen());
    screenshot('window-fullscreen');
    // Held for half a second, with the X server's auto-repeat: still one toggle.
    x('xdotool', 'keydown', 'F11', 'sleep', '0.5', 'keyup', 'F11');
    await waitFor('the normal window', () => !app.isFullscreen());
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(app.isFullscreen(), false);
  });

  test('closing hides the window; the tray brings it back', async () => {
    await app.call('BlockWebsite', 'example.com', start, end);
    const window = app.visibleWindow();
    x('xdotool', 'windowactivate', '--sync', window, 'key', 'alt+F4');
    await waitFor('the window to hide', () => !app.visibleWindow());
    assert.equal(app.running, true);
    screenshot('window-hidden');
    // The bridge goes on working while the window is hidden.
    assert.deepEqual((await app.call('ListBlockedWebsites')).value.map((w) => w.domain), ['example.com']);

    app.clickTray(1);
    await waitFor('the window to come back', () => app.visibleWindow());
    screenshot('window-shown-from-tray');
  });

  test("the tray's Quit ends the program and leaves the hosts section", async () => {
    const window = app.visibleWindow();
    x('xdotool', 'windowactivate', '--sync', window, 'key', 'alt+F4');
    await waitFor('the window to hide', () => !app.visibleWindow());

    app.clickTray(3);
    await waitFor('the tray menu', () => tryX('xdotool', 'search', '--onlyvisible', '--class', 'hushgate').length > 0);
    screenshot('tray-menu');
    x('xdotool', 'key', 'Down', 'Down', 'Return');
    assert.equal(await app.exited, 0);
    assert.match(section(hostsText()) ?? '', /example\.com/);
  });
});

describe('window.open', { timeout: 60000 }, () => {
  let app;
  before(async () => {
    rmSync(process.env.HUSHGATE_OPENED_URLS, { force: true });
    app = await Desktop.start({ playwright: false });
  });
  after(() => app?.close());

  test('opens web addresses in the system browser and nothing else', async () => {
    await app.evaluate(`window.open('https://example.com/forgot-password'); window.open('file:///etc/passwd');
      window.open('hushgate://app/elsewhere'); 1`);
    await waitFor('the browser to be asked', () => opened().length >= 1);
    // The page goes on answering, at its own address.
    assert.equal(await app.evaluate('location.origin'), 'hushgate://app');
    assert.deepEqual(opened(), ['https://example.com/forgot-password']);
  });
});
