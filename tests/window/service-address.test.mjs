// The account service's address as a setting of the program, and what the page may reach: a
// service on a port of its own, an address the program refuses, a loopback port held by another
// user, and the page's Content-Security-Policy. Runs in the sandbox (sandbox.sh) as root, which
// lets it start a listener under another uid.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { Desktop, freePort, hostsText, repo, screenshot, waitFor } from './desktop.mjs';

const sandbox = process.env.HUSHGATE_SANDBOX;
if (!sandbox) throw new Error('run through tests/window/sandbox.sh');

const binary = process.env.HUSHGATE_BINARY ?? path.join(repo, 'build/hushgate');
const serviceBinary =
  process.env.HUSHGATE_ACCOUNT_SERVICE ?? path.join(repo, 'build/account-service/hushgate-account-service');
const account = { name: 'Grace Hopper', email: 'grace@example.com', password: 'compiler-a-0-1952' };

function opened() {
  const file = process.env.HUSHGATE_OPENED_URLS;
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
}

function hhmm(offsetMinutes) {
  const d = new Date(Date.now() + offsetMinutes * 60000);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

async function call(service, route, body, token) {
  const answer = await fetch(`${service}${route}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  const text = await answer.text();
  assert.ok(answer.ok, `${route}: ${answer.status} ${text}`);
  return JSON.parse(text);
}

describe('a service on a port of its own', { concurrency: false, timeout: 180000 }, () => {
  let service;
  let serviceUrl;
  let app;
  const violations = [];

  before(async () => {
    const port = await freePort();
    serviceUrl = `http://127.0.0.1:${port}`;
    service = spawn(serviceBinary, ['--listen', `127.0.0.1:${port}`, '--db', path.join(sandbox, 'other-port.db')], {
      stdio: 'ignore',
    });
    await waitFor('the account service', () => fetch(`${serviceUrl}/signup`).then((r) => r.ok, () => false));
    const { token } = await call(serviceUrl, '/api/auth/sign-up/email', account);
    await call(serviceUrl, '/website', { websiteUrl: 'grace.example.org', startTime: hhmm(-60), endTime: hhmm(60) }, token);
    rmSync(process.env.HUSHGATE_OPENED_URLS, { force: true });

    app = await Desktop.start({ args: ['--service-url', `${serviceUrl}/`] });
    app.page.on('console', (message) => {
      if (/Content Security Policy/i.test(message.text())) violations.push(message.text());
    });
    // Loaded again with the listener in place, so that the page's start is watched too.
    await app.page.reload();
  });

  after(async () => {
    if (app?.running) {
      screenshot('service-address-at-end');
      // The blocks this run made are not the next test file's.
      await app.call('ClearWebsiteBlocksForTesting').catch(() => {});
    }
    await app?.close();
    service?.kill('SIGKILL');
    rmSync(process.env.HUSHGATE_OPENED_URLS, { force: true });
  });

  test('the page gets the address before its scripts run and links to its pages', async () => {
    const { page } = app;
    assert.equal(await page.evaluate(() => window.hushgateServiceUrl), serviceUrl);
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    await page.getByRole('link', { name: 'Create one' }).click();
    await page.getByRole('link', { name: 'Forgot your password?' }).click();
    await waitFor('the browser to be asked', () => opened().length >= 2);
    assert.deepEqual(opened(), [`${serviceUrl}/signup`, `${serviceUrl}/forgot-password`]);
  });

  test('signs in there and syncs the lists it keeps', async () => {
    const { page } = app;
    await page.locator('#login-email').fill(account.email);
    await page.locator('#login-password').fill(account.password);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByRole('heading', { name: 'Block websites' }).waitFor();
    await waitFor('the hosts file', () => /^127\.0\.0\.1\s+grace\.example\.org$/m.test(hostsText()));
    // A dialog, which locks the page's scrolling while it is open.
    await page.locator('#site-input').fill('example.net');
    await page.getByRole('button', { name: 'Block', exact: true }).click();
    await page.getByRole('dialog').waitFor();
    screenshot('service-address-signed-in');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
  });

  test('the page runs only its own scripts and connects only to the service', async () => {
    const { page } = app;
    assert.deepEqual(violations, [], 'the page itself broke its policy');
    const refused = await page.evaluate(async () => {
      const seen = [];
      document.addEventListener('securitypolicyviolation', (e) => seen.push(e.effectiveDirective));
      const script = document.createElement('script');
      script.textContent = 'window.injected = true';
      document.head.appendChild(script);
      const elsewhere = await fetch('http://127.0.0.1:8787/api/auth/get-session').then(
        () => 'answered',
        () => 'refused',
      );
      await new Promise((resolve) => setTimeout(resolve, 100));
      return { injected: window.injected ?? false, elsewhere, seen };
    });
    assert.deepEqual(refused, { injected: false, elsewhere: 'refused', seen: ['script-src-elem', 'connect-src'] });
  });
});

describe('addresses the program refuses', { timeout: 60000 }, () => {
  test('exits at start with status 1 and says why', async () => {
    const cases = [
      { args: ['--service-url', 'http://accounts.example.org'], env: {}, says: /--service-url: "http:\/\/accounts\.example\.org": plain http:\/\/ is only accepted on this computer/ },
      { args: [], env: { HUSHGATE_SERVICE_URL: 'ftp://127.0.0.1' }, says: /HUSHGATE_SERVICE_URL: "ftp:\/\/127\.0\.0\.1": only http:\/\/ and https:\/\// },
    ];
    for (const c of cases) {
      const result = await promisify(execFile)(binary, c.args, {
        env: { ...process.env, QTWEBENGINE_DISABLE_SANDBOX: '1', ...c.env },
        timeout: 30000,
      }).then(
        () => ({ code: 0, stderr: '' }),
        (error) => ({ code: error.code, stderr: error.stderr }),
      );
      assert.equal(result.code, 1, c.args.join(' '));
      assert.match(result.stderr, /^Error: account service address: /);
      assert.match(result.stderr, c.says);
    }
  });
});

// A stand-in that would receive the password, owned by the unprivileged user "nobody", listening
// on loopback `port`; connections() counts the connections it was given.
async function otherUsersListener(port) {
  const child = spawn(
    'setpriv',
    ['--reuid=65534', '--regid=65534', '--clear-groups', process.execPath, '-e',
      `require('net').createServer((s) => { console.log('connection'); s.destroy(); })` +
        `.listen(${port}, '127.0.0.1', () => console.log('listening'))`],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  let output = '';
  child.stdout.on('data', (chunk) => {
    output += chunk;
  });
  await waitFor('the listener', () => output.includes('listening'));
  return {
    connections: () => output.split('\n').filter((l) => l === 'connection').length,
    kill: () => child.kill('SIGKILL'),
  };
}

describe("another user's program on the service's port", { timeout: 120000 }, () => {
  let listener;
  let app;

  before(async () => {
    const port = await freePort();
    listener = await otherUsersListener(port);
    app = await Desktop.start({ args: ['--service-url', `http://localhost:${port}`] });
  });

  after(async () => {
    await app?.close();
    listener?.kill();
  });

  test('shows why in the window instead of the sign-in screen', async () => {
    const { page } = app;
    await page.getByRole('alert').waitFor();
    const text = await page.getByRole('alert').innerText();
    assert.match(text, /^The account service address http:\/\/localhost:\d+ is held by a program of another user of this computer \(uid 65534\)\. Hushgate does not send your password there\./m);
    assert.match(text, /--service-url/);
    assert.equal(await page.getByRole('heading', { name: 'Welcome back' }).count(), 0);
    screenshot('service-address-other-user');
    assert.equal(listener.connections(), 0);
    assert.match(app.stderr, /Error: the account service address .*another user/);
  });
});

describe("another user's program that takes the address after the window started", { timeout: 120000 }, () => {
  let listener;
  let app;

  after(async () => {
    await app?.close();
    listener?.kill();
  });

  test('gets no password: the next request shows why instead', async () => {
    const port = await freePort();
    // Nobody listens at start: the sign-in screen shows, the service unreachable.
    app = await Desktop.start({ args: ['--service-url', `http://127.0.0.1:${port}`] });
    const { page } = app;
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    listener = await otherUsersListener(port);
    await page.locator('#login-email').fill(account.email);
    await page.locator('#login-password').fill(account.password);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByRole('heading', { name: 'Hushgate cannot sign you in' }).waitFor();
    assert.match(
      await page.getByRole('alert').innerText(),
      /another user of this computer \(uid 65534\)\. Hushgate does not send your password there\./,
    );
    screenshot('service-address-taken-later');
    assert.equal(listener.connections(), 0);
  });
});
