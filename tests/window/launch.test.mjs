// Start at login and one instance per user: the real program in the sandbox (sandbox.sh).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { Desktop, hostsFile, hostsText, repo, screenshot, waitFor } from './desktop.mjs';

if (!process.env.HUSHGATE_SANDBOX) throw new Error('run through tests/window/sandbox.sh');

const binary = process.env.HUSHGATE_BINARY ?? path.join(repo, 'build/hushgate');
const lockFile = path.join(process.env.XDG_RUNTIME_DIR, 'hushgate.lock');

// Another launch, as from the menu; gives its exit code and standard error once it has ended.
function launchAgain() {
  return new Promise((resolve) => {
    execFile(binary, [], { timeout: 30000 }, (error, _stdout, stderr) =>
      resolve({ code: error ? (error.code ?? error.signal) : 0, stderr }),
    );
  });
}

describe('start at login and one instance', { concurrency: false, timeout: 120000 }, () => {
  let app;
  const hostsBefore = hostsText();

  after(async () => {
    if (app?.running) screenshot('launch-at-failure');
    await app?.close();
    writeFileSync(hostsFile, hostsBefore);
  });

  test('--hidden starts with the window hidden and the page working', async () => {
    app = await Desktop.start({ args: ['--hidden'] });
    await app.bridge();
    // A bound call waits for start-up, so the tray is up and nothing more is going to show.
    const cleared = await app.call('ClearWebsiteBlocksForTesting');
    assert.equal(cleared.ok, true, cleared.error);
    assert.equal(app.visibleWindow(), '');
    screenshot('launch-hidden');
  });

  test('a second launch shows the running window, ends with 0 and starts nothing', async () => {
    // Out of line with the (empty) store: a launch that ran a start-up of its own would put
    // the hosts file right.
    const stale = `${hostsBefore}# hushgate-start\n127.0.0.1 stale.example.org\n# hushgate-end\n`;
    writeFileSync(hostsFile, stale);

    const second = await launchAgain();
    assert.equal(second.code, 0, second.stderr);
    await waitFor('the window', () => app.visibleWindow());
    assert.equal(app.running, true);
    assert.equal(hostsText(), stale);
    screenshot('launch-shown-by-second-launch');
  });

  test('an instance that was killed does not stop the next launch', async () => {
    app.child.kill('SIGKILL');
    await app.close();
    assert.ok(existsSync(lockFile));
    app = await Desktop.start({ playwright: false });
    await waitFor('the window', () => app.visibleWindow());
    assert.equal(app.running, true);
  });
});
