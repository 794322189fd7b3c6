// The window of a user who is not root, with hushgated enforcing as root on a private bus laid out
// like the system bus (its shipped bus policy, polkit answered by python3-dbusmock): a website
// blocked now reaches the hosts file without any administrator prompt, a refusal by polkit reaches
// the page as the operation's error, and a program block holds after the window is quit.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  artifacts,
  asUser,
  Desktop,
  freePort,
  hostsText,
  repo,
  screenshot,
  waitFor,
} from '../desktop.mjs';
import { blockWith, quitFromTray, row, signIn } from './steps.mjs';

const hushgated = process.env.HUSHGATED ?? path.join(repo, 'build/hushgated');
const privateBus = path.join(repo, 'tests/service/private_bus.py');
const skip = existsSync(hushgated) ? false : `${hushgated} is not built`;

const changeOwnLists = 'app.hushgate.blocker.change-own-lists';
const accountServiceBinary =
  process.env.HUSHGATE_ACCOUNT_SERVICE ?? path.join(repo, 'build/account-service/hushgate-account-service');
const account = { name: 'Grace Hopper', email: 'grace@example.com', password: 'compiler-a0-1952' };
const target = { label: 'HG Service Target', processName: 'hg-svc-target.exe' };
const shots = path.join(artifacts, 'journeys');

// The tests' launcher of the bus, polkit's stand-in and the service; its address is the bus's,
// once the service owns its name.
function startPrivateBus(args) {
  const launcher = spawn(privateBus, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  launcher.log = '';
  launcher.stderr.on('data', (chunk) => (launcher.log += chunk));
  launcher.ended = new Promise((resolve) => launcher.once('exit', resolve));
  launcher.address = new Promise((resolve, reject) => {
    let out = '';
    launcher.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve(out.split('\n')[0]);
    });
    launcher.ended.then((code) => reject(new Error(`the private bus ended (${code}): ${launcher.log}`)));
  });
  return launcher;
}

function sectionNames(text) {
  const match = text.match(/# hushgate-start\n([\s\S]*?)# hushgate-end/);
  if (!match) return null;
  return [...new Set(match[1].split('\n').flatMap((line) => line.trim().split(/\s+/).slice(1)))]
    .filter(Boolean)
    .sort();
}

describe('the window of a user who is not root, with the enforcement service', {
  concurrency: false,
  skip,
}, () => {
  const processes = [];
  const targets = [];
  let folder;
  let bus;
  let hosts;
  let prompts;
  let uid;
  let userEnv;
  let app;
  let launcher;

  function start(command) {
    const child = spawn(command[0], command.slice(1), {
      env: { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: bus },
      stdio: 'ignore',
    });
    processes.push(child);
    return child;
  }

  function busCall(...args) {
    return execFileSync('dbus-send', ['--system', '--print-reply', ...args], {
      env: { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: bus },
      encoding: 'utf8',
    });
  }

  function allowChanges(allowed) {
    busCall('--dest=org.freedesktop.PolicyKit1', '/org/freedesktop/PolicyKit1/Authority',
      'org.freedesktop.DBus.Mock.SetAllowed',
      `array:string:${allowed ? changeOwnLists : ''}`);
  }

  function startTarget() {
    const [command, ...args] = asUser(uid, target.path, '600');
    const child = spawn(command, args, { stdio: 'ignore' });
    const started = Date.now();
    child.gone = new Promise((resolve) => child.once('exit', () => resolve(Date.now() - started)));
    targets.push(child);
    return child;
  }

  before(async () => {
    mkdirSync(shots, { recursive: true });
    // The user reaches the bus socket, its home and the program to block through this folder; a
    // path naming the product would keep the program out of the picker.
    folder = mkdtempSync('/tmp/hg-svc-');
    chmodSync(folder, 0o755);
    uid = Number(execFileSync('id', ['-u', 'nobody'], { encoding: 'utf8' }));

    hosts = path.join(folder, 'hosts');
    writeFileSync(hosts, '127.0.0.1\tlocalhost\n');
    launcher = startPrivateBus([folder, '--allow', changeOwnLists, '--', hushgated,
      `--state-dir=${path.join(folder, 'state')}`, `--hosts-file=${hosts}`]);
    bus = await launcher.address;

    // Any administrator prompt would go through pkexec: this one only writes down that it was
    // asked.
    const bin = path.join(folder, 'bin');
    mkdirSync(bin);
    prompts = path.join(folder, 'prompts');
    writeFileSync(prompts, '');
    chmodSync(prompts, 0o666);
    writeFileSync(path.join(bin, 'pkexec'), `#!/bin/sh\necho "$@" >>${prompts}\nexit 126\n`);
    chmodSync(path.join(bin, 'pkexec'), 0o755);

    target.path = path.join(folder, 'hg-svc-target');
    copyFileSync('/bin/sleep', target.path);
    chmodSync(target.path, 0o755);

    const home = path.join(folder, 'home');
    const runtime = path.join(folder, 'runtime');
    userEnv = {
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_RUNTIME_DIR: runtime,
      DBUS_SYSTEM_BUS_ADDRESS: bus,
      PATH: `${bin}:${process.env.PATH}`,
    };
    for (const dir of [userEnv.XDG_CONFIG_HOME, userEnv.XDG_CACHE_HOME, runtime]) {
      mkdirSync(dir, { recursive: true });
    }
    const menu = path.join(userEnv.XDG_DATA_HOME, 'applications');
    mkdirSync(menu, { recursive: true });
    writeFileSync(
      path.join(menu, 'hg-svc-target.desktop'),
      `[Desktop Entry]\nType=Application\nName=${target.label}\nExec=${target.path} 600\n`,
    );
    chmodSync(runtime, 0o700);
    execFileSync('chown', ['-R', `${uid}:${uid}`, home, runtime]);

    // The window sends a password only to an account service of its own user.
    const port = await freePort();
    const accountService = `http://127.0.0.1:${port}`;
    start(asUser(uid, accountServiceBinary, '--listen', `127.0.0.1:${port}`, '--db',
      path.join(home, 'accounts.db')));
    await waitFor('the account service', () =>
      fetch(`${accountService}/signup`).then((r) => r.ok, () => false),
    );
    const signedUp = await fetch(`${accountService}/api/auth/sign-up/email`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(account),
    }).catch((error) => error);
    assert.equal(signedUp.status, 200, `sign-up at ${accountService}: ${signedUp}`);

    app = await Desktop.start({ uid, env: userEnv, args: ['--service-url', accountService] });
  });

  after(async () => {
    if (app?.running) screenshot(path.join('journeys', 'service-at-end'));
    if (app) {
      await app.close();
      writeFileSync(path.join(shots, 'hushgate-service-journey.log'), app.stderr);
    }
    for (const child of targets) child.kill('SIGKILL');
    for (const child of processes.reverse()) child.kill('SIGKILL');
    if (launcher) {
      launcher.kill('SIGTERM');
      await launcher.ended;
      writeFileSync(path.join(shots, 'hushgated.log'), launcher.log);
    }
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('a website blocked now reaches the hosts file through the service, with no prompt', async (t) => {
    const { page } = app;
    await signIn(page, account);
    const machineHosts = hostsText();
    await page.locator('#site-input').fill('example.org');
    const clicked = Date.now();
    const [startTime, endTime] = await blockWith(page, 'Daily website block');
    await waitFor('the hosts section', () => sectionNames(readFileSync(hosts, 'utf8')), 5000);
    t.diagnostic(`hosts section written ${Date.now() - clicked} ms after Block`);
    assert.deepEqual(sectionNames(readFileSync(hosts, 'utf8')), ['example.org', 'www.example.org']);
    await page
      .getByText(`Daily block for example.org runs from ${startTime} to ${endTime}.`, { exact: true })
      .waitFor();
    await row(page, 'example.org').getByText(/^Ends in /).waitFor();
    assert.equal(readFileSync(prompts, 'utf8'), '', 'no administrator prompt');
    assert.equal(hostsText(), machineHosts, 'the window wrote no hosts file of its own');
    screenshot(path.join('journeys', 'service-01-website-blocked'));
  });

  test("a refusal by polkit is the operation's error and changes nothing", async () => {
    allowChanges(false);
    try {
      await app.bridge();
      const before = readFileSync(hosts, 'utf8');
      const refused = await app.call('BlockWebsite', 'news.example.net', '00:00', '23:59');
      assert.deepEqual(refused, {
        ok: false,
        error: 'not authorized to change the block lists',
        type: 'string',
      });
      assert.equal(readFileSync(hosts, 'utf8'), before);
    } finally {
      allowChanges(true);
    }
  });

  test('a program block holds after the window is quit', async (t) => {
    const { page } = app;
    await page.getByRole('link', { name: 'Software', exact: true }).click();
    await page.getByRole('heading', { name: 'Block software' }).waitFor();
    await page.locator('#software-select').click();
    await page.getByRole('option', { name: target.label }).click();
    const [startTime, endTime] = await blockWith(page, 'Daily software block');
    await page
      .getByText(`Daily block for ${target.processName} runs from ${startTime} to ${endTime}.`, {
        exact: true,
      })
      .waitFor();

    assert.equal(await quitFromTray(app), 0);
    const started = startTarget();
    // In the sandbox's PID namespace the kernel reports no program starts to the service, so its
    // pass every 2 s ends the program; this allows two passes and a loaded machine.
    const timer = new Promise((_, reject) =>
      setTimeout(() => reject(new Error('the program still runs after 6000 ms')), 6000).unref(),
    );
    t.diagnostic(`the program ended ${await Promise.race([started.gone, timer])} ms after its start`);
    assert.deepEqual(sectionNames(readFileSync(hosts, 'utf8')), ['example.org', 'www.example.org']);
    assert.equal(readFileSync(prompts, 'utf8'), '', 'no administrator prompt');
  });
});
