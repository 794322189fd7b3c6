// One person on two computers: a block added on one is enforced on the other, whose window waits
// hidden in the tray, within a minute. The second computer is a window in a mount namespace of its
// own, with its own hosts file bound over /etc/hosts and its own home and folders; both share the
// display and the account service of the sandbox (sandbox.sh).
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { artifacts, Desktop, hostsText, screenshot, waitFor } from '../desktop.mjs';
import { blockWith, closeWindow, signIn } from './steps.mjs';

const sandbox = process.env.HUSHGATE_SANDBOX;
if (!sandbox) throw new Error('run through tests/window/sandbox.sh');

const service = 'http://127.0.0.1:8787';
const account = { name: 'Ann Two', email: 'two-computers@example.com', password: 'two computers 2' };

// The host names between the markers of a hosts file's text.
function sectionHosts(text) {
  const match = text.match(/# hushgate-start\n([\s\S]*?)# hushgate-end/);
  return match ? match[1].split('\n').flatMap((line) => line.trim().split(/\s+/).slice(1)) : [];
}

// The second computer's folders and hosts file, and the command that gives its window them.
function secondComputer() {
  const root = path.join(sandbox, 'second-computer');
  const home = path.join(root, 'home');
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: path.join(root, 'runtime'),
  };
  for (const folder of Object.values(env)) mkdirSync(folder, { recursive: true });
  chmodSync(env.XDG_RUNTIME_DIR, 0o700);
  const hosts = path.join(root, 'hosts');
  writeFileSync(hosts, '127.0.0.1\tlocalhost\n');
  const wrap = ['unshare', '--mount', '--', 'sh', '-c', 'mount --bind "$0" /etc/hosts && exec "$@"', hosts];
  return { env, wrap, hostsText: () => readFileSync(hosts, 'utf8') };
}

describe('two computers, one account', { concurrency: false }, () => {
  const second = secondComputer();
  let laptop;
  let desktop;

  before(async () => {
    mkdirSync(path.join(artifacts, 'journeys'), { recursive: true });
    const signUp = await fetch(`${service}/api/auth/sign-up/email`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(account),
    });
    assert.equal(signUp.status, 200, `sign-up at ${service}: ${await signUp.text()}`);
  });

  after(async () => {
    await laptop?.close();
    await desktop?.close();
  });

  test("a block added on one computer reaches the other's hosts file while its window is hidden", async (t) => {
    desktop = await Desktop.start({ env: second.env, wrap: second.wrap });
    await signIn(desktop.page, account);
    await desktop.page.getByText('No websites blocked yet.').waitFor();
    await desktop.detach();
    await closeWindow(desktop);
    assert.equal(await desktop.evaluate('document.visibilityState'), 'hidden');

    laptop = await Desktop.start();
    await signIn(laptop.page, account);
    await laptop.page.locator('#site-input').fill('sync.example');
    await blockWith(laptop.page, 'Daily website block');
    await waitFor('the laptop hosts file', () => sectionHosts(hostsText()).includes('sync.example'), 5000);
    const added = Date.now();
    screenshot('journeys/two-computers-laptop');

    await waitFor(
      "the block in the hidden computer's hosts file",
      () => sectionHosts(second.hostsText()).includes('sync.example'),
      70_000,
    );
    t.diagnostic(`reached the hidden computer ${Date.now() - added} ms after it was added`);
    assert.equal(await desktop.evaluate('document.visibilityState'), 'hidden');
  });
});
