// Whole journeys of one user through the real window, in order: an account made on the service's
// sign-up page, websites and a program blocked and unblocked, sign-out, the window closed, the
// program quit and started again, a broken store. Everything runs for real inside sandbox.sh:
// the built program, the local account service (services.d), the hosts file bound over
// /etc/hosts, and a copy of sleep(1) as the program to block.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import { artifacts, Desktop, hostsText, screenshot, waitFor } from '../desktop.mjs';
import { blockWith, closeWindow, quitFromTray, row, signIn } from './steps.mjs';

const sandbox = process.env.HUSHGATE_SANDBOX;
if (!sandbox) throw new Error('run through tests/window/sandbox.sh');

const service = 'http://127.0.0.1:8787';
const account = { name: 'Ada Lovelace', email: 'ada@example.com', password: 'analytical-engine-1843' };
const storeFolder = path.join(process.env.XDG_CONFIG_HOME, 'hushgate');
const shots = path.join(artifacts, 'journeys');

// The program to block: sleep(1) under a name nothing else on the machine has, offered by the
// picker through a menu entry in the user's data folder. It lives outside the sandbox folder, as
// the catalogue leaves out every program whose path names the product.
const target = { label: 'HG E2E Target', processName: 'hg-e2e-target.exe' };

function shot(name) {
  screenshot(path.join('journeys', name));
}

function hhmm(date) {
  return `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;
}

function minutesFrom(date, minutes) {
  return new Date(date.getTime() + minutes * 60000);
}

// The host names between the markers, or null when the file has no section.
function sectionHosts() {
  const match = hostsText().match(/# hushgate-start\n([\s\S]*?)# hushgate-end/);
  if (!match) return null;
  const names = match[1].split('\n').flatMap((line) => line.trim().split(/\s+/).slice(1));
  return [...new Set(names)].sort();
}

function expectHosts(domains) {
  return domains.flatMap((d) => [d, `www.${d}`]);
}

// A section of host names the stored lists never held, as a hosts file edited behind the
// program's back would have.
function writeStaleSection() {
  const outside = hostsText().replace(/# hushgate-start\n[\s\S]*?# hushgate-end\n?/, '');
  writeFileSync(
    process.env.HUSHGATE_HOSTS,
    `${outside}# hushgate-start\n127.0.0.1 stale.example.com\n::1 stale.example.com\n# hushgate-end\n`,
  );
}

// One started instance of the target program; `gone` settles when it ends, with how long it ran.
function startTarget() {
  const child = spawn(target.path, ['600'], { stdio: 'ignore' });
  const started = Date.now();
  child.gone = new Promise((resolve) => child.once('exit', () => resolve(Date.now() - started)));
  return child;
}

async function endsWithin(child, ms, what) {
  const timer = new Promise((_, reject) =>
    setTimeout(() => reject(new Error(`${what} still runs after ${ms} ms`)), ms).unref(),
  );
  return Promise.race([child.gone, timer]);
}

// Ends the connection to a program run and keeps its standard error, one file per run.
let runs = 0;
async function release(app) {
  await app.close();
  writeFileSync(path.join(shots, `hushgate-run-${++runs}.log`), app.stderr);
}

describe('journeys in the real window', { concurrency: false }, () => {
  let app;
  const targets = [];

  before(async () => {
    mkdirSync(shots, { recursive: true });
    target.folder = mkdtempSync(path.join(os.tmpdir(), 'hg-e2e-'));
    target.path = path.join(target.folder, 'hg-e2e-target');
    copyFileSync('/bin/sleep', target.path);
    const menu = path.join(process.env.XDG_DATA_HOME, 'applications');
    mkdirSync(menu, { recursive: true });
    writeFileSync(
      path.join(menu, 'hg-e2e-target.desktop'),
      `[Desktop Entry]\nType=Application\nName=${target.label}\nExec=${target.path} 600\n`,
    );
    const answer = await fetch(`${service}/signup`).catch((error) => error);
    assert.equal(answer.status, 200, `the account service does not answer at ${service}: ${answer}`);
    app = await Desktop.start();
  });

  after(async () => {
    if (app?.running) shot('at-end');
    if (app) await release(app);
    for (const child of targets) child.kill('SIGKILL');
    if (target.folder) rmSync(target.folder, { recursive: true, force: true });
    const log = path.join(sandbox, 'account-service.log');
    if (existsSync(log)) copyFileSync(log, path.join(shots, 'account-service.log'));
  });

  test('signs up on the service page, signs in and lands on the websites screen', async () => {
    const { page } = app;
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    shot('01-sign-in');
    await page.getByRole('link', { name: 'Create one' }).click();
    const opened = process.env.HUSHGATE_OPENED_URLS;
    const signUpUrl = await waitFor('the sign-up page to be opened', () =>
      existsSync(opened) && readFileSync(opened, 'utf8').trim(),
    );
    assert.equal(signUpUrl, `${service}/signup`);

    const browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
    try {
      const signUp = await browser.newPage();
      await signUp.goto(signUpUrl);
      await signUp.locator('#name').fill(account.name);
      await signUp.locator('#email').fill(account.email);
      await signUp.locator('#password').fill(account.password);
      await signUp.getByRole('button', { name: 'Create account' }).click();
      await signUp
        .getByText('Your account has been created. You can now sign in from Hushgate.')
        .waitFor();
      await signUp.screenshot({ path: path.join(shots, '01-signed-up.png') });
    } finally {
      await browser.close();
    }

    await signIn(page, account);
    assert.match(new URL(page.url()).pathname, /^\/dashboard\/websites\/?$/);
    await page.getByText('No websites blocked yet.').waitFor();
    shot('01-websites-screen');
  });

  test('a website active now reaches the hosts file with its aliases and ends in a while', async (t) => {
    const { page } = app;
    await page.locator('#site-input').fill('https://www.YouTube.com/watch?v=1');
    const clicked = Date.now();
    const [startTime, endTime] = await blockWith(page, 'Daily website block');
    const youtube = ['m.youtube.com', 'music.youtube.com', 'youtu.be', ...expectHosts(['youtube.com'])];
    await waitFor('the hosts section', () => sectionHosts()?.length === youtube.length, 5000);
    t.diagnostic(`hosts section written ${Date.now() - clicked} ms after Block`);
    assert.deepEqual(sectionHosts(), youtube.sort());
    assert.match(hostsText(), /^127\.0\.0\.1\s+youtube\.com$/m);
    assert.match(hostsText(), /^::1\s+youtube\.com$/m);
    assert.match(hostsText(), /^127\.0\.0\.1\tlocalhost$/m);

    await page
      .getByText(`Daily block for youtube.com runs from ${startTime} to ${endTime}.`, { exact: true })
      .waitFor();
    await row(page, 'youtube.com').getByText(/^Ends in /).waitFor();
    shot('02-website-active');
  });

  test('unblocking the active website needs the statement typed, paste does nothing', async () => {
    const { page } = app;
    // The clipboard holds text, and pasting works on the screen itself.
    const input = page.locator('#site-input');
    await input.fill('pasted words');
    await input.press('Control+A');
    await input.press('Control+C');
    await input.fill('');
    await input.press('Control+V');
    assert.equal(await input.inputValue(), 'pasted words');
    await input.fill('');

    await row(page, 'youtube.com').getByRole('button', { name: 'Unblock' }).click();
    const dialog = page.getByRole('dialog', { name: 'Unblock youtube.com?' });
    await dialog.waitFor();
    const typing = dialog.getByRole('textbox');
    await typing.focus();
    await page.keyboard.press('Control+V');
    await page.keyboard.press('Shift+Insert');
    assert.equal(await typing.inputValue(), '');
    const unblock = dialog.getByRole('button', { name: 'Unblock' });
    assert.equal(await unblock.isDisabled(), true);

    const statement = (await dialog.locator('p[aria-hidden]').textContent()) ?? '';
    await typing.pressSequentially(statement.slice(0, -1));
    assert.equal(await unblock.isDisabled(), true);
    await typing.press(statement.slice(-1));
    shot('05-statement-typed');
    assert.notDeepEqual(sectionHosts(), null, 'the block holds until the unblock is confirmed');
    await unblock.click();

    await page.getByText('Unblocked youtube.com.', { exact: true }).waitFor();
    await waitFor('the hosts section to go', () => sectionHosts() === null, 5000);
    assert.match(hostsText(), /^127\.0\.0\.1\tlocalhost$/m);
    await page.getByText('No websites blocked yet.').waitFor();
    shot('05-unblocked');
  });

  test('a website whose window starts at the next minute is blocked by the scheduler', async (t) => {
    const { page } = app;
    // The next minute when at least 20 s remain before it, so the check for "not yet" is safe.
    const now = new Date();
    const begins = new Date(now);
    begins.setSeconds(0, 0);
    begins.setMinutes(begins.getMinutes() + (now.getSeconds() < 40 ? 1 : 2));
    const startTime = hhmm(begins);
    const endTime = hhmm(minutesFrom(begins, 15));

    await page.locator('#site-input').fill('scheduled.example.org');
    await blockWith(page, 'Daily website block', { startTime, endTime });
    await page
      .getByText(`Daily block for scheduled.example.org runs from ${startTime} to ${endTime}.`, {
        exact: true,
      })
      .waitFor();
    await row(page, 'scheduled.example.org').getByText(/^Starts in /).waitFor();
    assert.ok(Date.now() < begins.getTime(), 'the window began before the check');
    assert.equal(sectionHosts(), null);
    shot('03-website-scheduled');

    // The scheduler looks every 30 s; a little more for a loaded machine.
    const waitMs = begins.getTime() + 38000 - Date.now();
    await waitFor('the scheduled block', () => sectionHosts() !== null, waitMs);
    t.diagnostic(`hosts section written ${Date.now() - begins.getTime()} ms after the window began`);
    assert.deepEqual(sectionHosts(), expectHosts(['scheduled.example.org']).sort());
    await row(page, 'scheduled.example.org').getByText(/^Ends in /).waitFor({ timeout: 40000 });
    shot('03-website-started');
  });

  test('a program blocked now is ended, and so is an instance started later', async (t) => {
    const { page } = app;
    const first = startTarget();
    targets.push(first);
    await page.getByRole('link', { name: 'Software', exact: true }).click();
    await page.getByRole('heading', { name: 'Block software' }).waitFor();
    await page.getByText('No software blocked yet.').waitFor();

    await page.locator('#software-select').click();
    await page.getByRole('option', { name: target.label }).click();
    const [startTime, endTime] = await blockWith(page, 'Daily software block');
    await page
      .getByText(`Daily block for ${target.processName} runs from ${startTime} to ${endTime}.`, {
        exact: true,
      })
      .waitFor();
    const blockedAt = Date.now();
    await endsWithin(first, 2500, 'the program running when it was blocked');
    t.diagnostic(`first instance ended ${Date.now() - blockedAt} ms after the block was shown`);
    await row(page, target.label).getByText(/^Ends in /).waitFor();
    shot('04-program-blocked');

    const second = startTarget();
    targets.push(second);
    const ran = await endsWithin(second, 3000, 'the instance started after the block');
    t.diagnostic(`second instance ran ${ran} ms`);
  });

  test('after sign-out the program block still holds', async () => {
    const { page } = app;
    await page.getByText(account.email).first().click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    assert.equal(
      await page.evaluate(() => localStorage.getItem('hushgate.bearer_token')),
      null,
    );
    const instance = startTarget();
    targets.push(instance);
    await endsWithin(instance, 3000, 'the program started after sign-out');
    shot('06-signed-out');
  });

  test('closed, quit from the tray and started again, it keeps and restores the blocks', async () => {
    await closeWindow(app);
    assert.equal(app.running, true);
    const hidden = startTarget();
    targets.push(hidden);
    await endsWithin(hidden, 3000, 'the program started with the window hidden');
    shot('07-window-hidden');

    const section = sectionHosts();
    assert.deepEqual(section, expectHosts(['scheduled.example.org']).sort());
    assert.equal(await quitFromTray(app), 0);
    await release(app);
    app = undefined;
    assert.deepEqual(sectionHosts(), section, 'quitting leaves the hosts section');

    // Changed behind its back while it was not running: start-up puts it right, unsigned.
    writeStaleSection();
    app = await Desktop.start();
    await waitFor('the hosts section back in line', () =>
      JSON.stringify(sectionHosts()) === JSON.stringify(section),
    );
    await app.page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    assert.match(new URL(app.page.url()).pathname, /^\/login\/?$/);
    const early = startTarget();
    targets.push(early);
    await endsWithin(early, 3000, 'the program started before any sign-in');
    shot('07-started-again');
  });

  test('a corrupt website store does not stop start-up; the next sync repairs it', async () => {
    assert.equal(await quitFromTray(app), 0);
    await release(app);
    app = undefined;
    const store = path.join(storeFolder, 'blocked.json');
    assert.ok(existsSync(store));
    writeFileSync(store, '{"websites": [{"domain": "scheduled.exa');
    writeStaleSection();

    app = await Desktop.start();
    await app.page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    await waitFor('the window', () => app.visibleWindow());
    assert.equal(app.running, true);
    shot('08-started-with-corrupt-store');

    await signIn(app.page, account);
    await row(app.page, 'scheduled.example.org').waitFor();
    const repaired = await waitFor('the store repaired', () => {
      try {
        return JSON.parse(readFileSync(store, 'utf8'));
      } catch {
        return undefined;
      }
    });
    assert.deepEqual(
      JSON.stringify(repaired).match(/scheduled\.example\.org/g),
      ['scheduled.example.org'],
    );
    await waitFor('the hosts section in line', () =>
      JSON.stringify(sectionHosts()) === JSON.stringify(expectHosts(['scheduled.example.org']).sort()),
    );
    shot('08-repaired');
  });
});
