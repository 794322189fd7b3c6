// Starts the real Hushgate window inside the sandbox (sandbox.sh) and drives it: the page
// through DevTools, the window and the tray through the X server.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { WebSocket, WebSocketServer } from 'ws';

export const repo = path.resolve(import.meta.dirname, '../..');
export const artifacts = process.env.HUSHGATE_ARTIFACTS ?? path.join(repo, 'artifacts');
export const hostsFile = process.env.HUSHGATE_HOSTS ?? '/etc/hosts';

export async function waitFor(what, check, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// Qt's DevTools lacks Browser.setDownloadBehavior, which Playwright sends on connecting; this
// proxy answers it and passes everything else through.
export async function startDevToolsProxy(targetPort) {
  const target = `127.0.0.1:${targetPort}`;
  const server = http.createServer(async (req, res) => {
    try {
      const answer = await fetch(`http://${target}${req.url}`);
      const body = (await answer.text()).replaceAll(target, `127.0.0.1:${server.address().port}`);
      res.writeHead(answer.status, { 'content-type': 'application/json' }).end(body);
    } catch (error) {
      res.writeHead(502).end(String(error));
    }
  });
  const sockets = new WebSocketServer({ noServer: true });
  server.on('upgrade', (req, socket, head) => {
    sockets.handleUpgrade(req, socket, head, (client) => {
      const upstream = new WebSocket(`ws://${target}${req.url}`, { perMessageDeflate: false });
      const queued = [];
      upstream.on('open', () => queued.splice(0).forEach((m) => upstream.send(m)));
      upstream.on('message', (data) => client.send(data.toString()));
      upstream.on('close', () => client.close());
      upstream.on('error', () => client.close());
      client.on('close', () => upstream.close());
      client.on('message', (data) => {
        const text = data.toString();
        const message = JSON.parse(text);
        if (message.method === 'Browser.setDownloadBehavior') {
          client.send(JSON.stringify({ id: message.id, sessionId: message.sessionId, result: {} }));
        } else if (upstream.readyState === WebSocket.OPEN) {
          upstream.send(text);
        } else {
          queued.push(text);
        }
      });
    });
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => {
      sockets.clients.forEach((c) => c.terminate());
      server.close();
    },
  };
}

export function x(...args) {
  return execFileSync(args[0], args.slice(1), { encoding: 'utf8' }).trim();
}

export function tryX(...args) {
  try {
    return x(...args);
  } catch {
    return '';
  }
}

// A command run as the user with that uid and only that user's group (setpriv execs it, so the
// process is the command itself).
export function asUser(uid, ...command) {
  return ['setpriv', `--reuid=${uid}`, `--regid=${uid}`, '--clear-groups', '--', ...command];
}

export function screenshot(name) {
  mkdirSync(artifacts, { recursive: true });
  x('import', '-window', 'root', path.join(artifacts, `${name}.png`));
}

export function hostsText() {
  return readFileSync(hostsFile, 'utf8');
}

// The started program: its process, its page and its main window.
export class Desktop {
  static async start({
    binary = process.env.HUSHGATE_BINARY ?? path.join(repo, 'build/hushgate'),
    args = [],
    env = {},
    pagePrefix = 'hushgate://app/',
    // Playwright pauses every new page until it has attached to it; a page that the program
    // refuses (window.open) then stays paused with its opener. Such tests go without it.
    playwright = true,
    // Another user's uid to run the program as (through setpriv); the sandbox's root otherwise.
    uid,
    // A command that runs the program in its place (it ends by exec'ing it), such as one that
    // gives it a mount namespace of its own.
    wrap = [],
  } = {}) {
    if (!existsSync(binary)) throw new Error(`${binary} is not built`);
    const devToolsPort = await freePort();
    const command = [...wrap, ...(uid === undefined ? [binary, ...args] : asUser(uid, binary, ...args))];
    const spawnedAt = performance.timeOrigin + performance.now();
    const child = spawn(command[0], command.slice(1), {
      env: {
        ...process.env,
        QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${devToolsPort}`,
        QTWEBENGINE_DISABLE_SANDBOX: '1',
        ...env,
      },
      stdio: ['ignore', 'inherit', 'pipe'],
    });
    const desktop = new Desktop(child);
    desktop.spawnedAt = spawnedAt;
    child.stderr.on('data', (chunk) => (desktop.stderr += chunk));
    await waitFor('DevTools', async () => {
      if (desktop.exitCode !== undefined) throw new Error(`hushgate ended: ${desktop.stderr}`);
      return fetch(`http://127.0.0.1:${devToolsPort}/json/version`).then((r) => r.ok, () => false);
    });
    desktop.devToolsPort = devToolsPort;
    if (!playwright) return desktop;
    desktop.proxy = await startDevToolsProxy(devToolsPort);
    desktop.browser = await chromium.connectOverCDP(desktop.proxy.url);
    desktop.page = await waitFor('the page', () =>
      desktop.browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith(pagePrefix)),
    );
    return desktop;
  }

  constructor(child) {
    this.child = child;
    this.stderr = '';
    this.exitCode = undefined;
    this.exited = new Promise((resolve) => {
      child.on('exit', (code, signal) => {
        this.exitCode = code ?? signal;
        resolve(this.exitCode);
      });
    });
  }

  get running() {
    return this.exitCode === undefined;
  }

  // The page's bridge. The window runs its scripts as each document is created; they are
  // appended here only when it has not, the way the front end does.
  async bridge() {
    await this.page.evaluate(() => {
      if (window.hushgateRuntimeLoading) return;
      for (const src of ['/hushgate-bridge/qwebchannel.js', '/hushgate-bridge/runtime.js']) {
        if (document.querySelector(`script[src="${src}"]`)) continue;
        const script = document.createElement('script');
        script.src = src;
        script.async = false;
        document.head.appendChild(script);
      }
    });
    // Polled on a timer: a hidden window draws no frames, so animation-frame polling would wait
    // for ever.
    await this.page.waitForFunction(() => typeof window.App?.BlockWebsite === 'function', null, {
      polling: 100,
    });
  }

  // Waits in the page for the bridge, then makes one call. Gives when the bridge became usable
  // (the page's own mark, on the wall clock in ms) and how long the call took.
  firstCall(method, ...args) {
    return this.page.evaluate(
      async ([m, a]) => {
        const limit = Date.now() + 30000;
        while (typeof window.App?.BlockWebsite !== 'function') {
          if (Date.now() > limit) throw new Error('no bridge in the page after 30 s');
          await new Promise((resolve) => setTimeout(resolve, 10));
        }
        const before = performance.now();
        await window.App[m](...a);
        const call = performance.now() - before;
        const mark = performance.getEntriesByName('hushgate-bridge')[0];
        return { bridge: performance.timeOrigin + mark.startTime, call };
      },
      [method, args],
    );
  }

  // When the page's document had been parsed and first painted (waited for up to 10 s; a hidden
  // window paints nothing), on the wall clock in ms.
  pageTimes() {
    return this.page.evaluate(async () => {
      const tick = () => new Promise((resolve) => setTimeout(resolve, 10));
      while (document.readyState === 'loading') await tick();
      const limit = Date.now() + 10000;
      while (!performance.getEntriesByName('first-contentful-paint').length && Date.now() < limit) await tick();
      const navigation = performance.getEntriesByType('navigation')[0];
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      return {
        parsed: performance.timeOrigin + navigation.domInteractive,
        painted: paint === undefined ? undefined : performance.timeOrigin + paint.startTime,
      };
    });
  }

  // Calls a bound method; gives { ok, value } or { ok: false, error, type }.
  call(method, ...args) {
    return this.page.evaluate(
      ([m, a]) =>
        window.App[m](...a).then(
          (value) => ({ ok: true, value }),
          (error) => ({ ok: false, error, type: typeof error }),
        ),
      [method, args],
    );
  }

  // Evaluates an expression in the page over a DevTools connection of its own.
  async evaluate(expression) {
    const targets = await waitFor('the page', async () => {
      const list = await fetch(`http://127.0.0.1:${this.devToolsPort}/json/list`).then((r) => r.json());
      return list.some((t) => t.url.startsWith('hushgate://app/')) && list;
    });
    const page = targets.find((t) => t.url.startsWith('hushgate://app/'));
    const socket = new WebSocket(page.webSocketDebuggerUrl, { perMessageDeflate: false });
    await once(socket, 'open');
    try {
      socket.send(JSON.stringify({ id: 1, method: 'Runtime.evaluate', params: { expression, awaitPromise: true, returnByValue: true } }));
      const [data] = await once(socket, 'message');
      const reply = JSON.parse(data.toString());
      if (reply.result?.exceptionDetails) throw new Error(reply.result.exceptionDetails.text);
      return reply.result?.result?.value;
    } finally {
      socket.close();
    }
  }

  // The main window as the window manager sees it, when it is shown.
  visibleWindow() {
    return tryX('xdotool', 'search', '--onlyvisible', '--name', '^Hushgate$').split('\n')[0];
  }

  isFullscreen() {
    const window = this.visibleWindow();
    return Boolean(window) && tryX('xprop', '-id', window, '_NET_WM_STATE').includes('FULLSCREEN');
  }

  // The tray host sits at the top right of the screen (sandbox.sh), its one icon in the corner.
  trayIconPosition() {
    const [width] = x('xdotool', 'getdisplaygeometry').split(' ').map(Number);
    return [width - 14, 14];
  }

  clickTray(button) {
    const [px, py] = this.trayIconPosition();
    // "mousemove --sync" waits for the pointer to move, which it never does when it is there
    // already (a second click on the tray): xdotool gives up only after 15 s.
    const here = x('xdotool', 'getmouselocation', '--shell');
    if (!new RegExp(`^X=${px}\nY=${py}$`, 'm').test(here)) {
      x('xdotool', 'mousemove', '--sync', String(px), String(py));
    }
    x('xdotool', 'click', String(button));
  }

  // Ends Playwright's connection and leaves the program running. While Playwright is attached the
  // page counts as visible, even in a hidden window.
  async detach() {
    await this.browser?.close().catch(() => {});
    this.proxy?.close();
    this.browser = this.proxy = this.page = undefined;
  }

  async close() {
    await this.browser?.close().catch(() => {});
    this.proxy?.close();
    if (this.running) {
      this.child.kill('SIGKILL');
      await this.exited;
    }
  }
}
