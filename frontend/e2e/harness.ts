import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import {
  type Browser,
  type BrowserContext,
  type Locator,
  type Page,
  chromium,
} from "playwright-core";
import { afterAll, afterEach, beforeAll, inject } from "vitest";

export const appUrl = inject("appUrl");
export const serviceUrl = inject("serviceUrl");

/** Every page sees this moment (UTC): windows around noon are running, evening ones are not. */
export const pageNow = new Date("2026-06-10T12:00:00Z");

const artifacts = join(
  process.env.HUSHGATE_ARTIFACTS ?? resolve(__dirname, "../../artifacts"),
  "browser",
);

export interface InstalledProgram {
  name: string;
  processName: string;
  iconBase64: string;
}

const orangeSquare =
  "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR4nGN4FcFDEmIY1TCqYfhqAABvEE4QA9VaIgAAAABJRU5ErkJggg==";
const greenSquare =
  "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR4nGOQu55AEmIY1TCqYfhqAAAHplUQIsOkiQAAAABJRU5ErkJggg==";

/** What the fake backend lists as installed, sorted by name as the real one does. */
export const catalogue: InstalledProgram[] = [
  { name: "Bad Name", processName: "bad name.exe", iconBase64: "" },
  { name: "Firefox", processName: "firefox.exe", iconBase64: orangeSquare },
  { name: "Slack", processName: "slack.exe", iconBase64: "" },
  { name: "Spotify", processName: "spotify.exe", iconBase64: greenSquare },
  { name: "Steam", processName: "steam.exe", iconBase64: "" },
];

export interface BridgeCalls {
  websites: Array<Array<{ domain: string; startTime: string; endTime: string }>>;
  software: Array<Array<{ processName: string; startTime: string; endTime: string }>>;
}

/**
 * Stands in for the desktop window's bound object: it records every list handed to the backend
 * and serves the catalogue. Runs in the page before any of its scripts.
 */
function installFakeBridge(programs: InstalledProgram[]) {
  const calls: BridgeCalls = { websites: [], software: [] };
  Object.assign(window, {
    __bridgeCalls: calls,
    App: {
      BlockWebsite: async () => null,
      SyncBlockedWebsites: async (list: BridgeCalls["websites"][number]) => {
        calls.websites.push(list);
      },
      SyncBlockedSoftware: async (list: BridgeCalls["software"][number]) => {
        calls.software.push(list);
      },
      ListInstalledSoftware: async () => programs,
    },
  });
}

/** One Chromium for a test file; each test gets its own context and page. */
export function withBrowser() {
  let browser: Browser;
  const contexts: BrowserContext[] = [];
  beforeAll(async () => {
    browser = await chromium.launch({
      executablePath: process.env.HUSHGATE_CHROMIUM ?? "/usr/bin/chromium",
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    });
  });
  afterEach(async ({ task }) => {
    // What the page showed when a test failed, for reading afterwards.
    if (task.result?.state === "fail") {
      const pages = contexts.flatMap((context) => context.pages());
      for (const [index, page] of pages.entries()) {
        await screenshot(page, `failed-${task.name.replace(/\W+/g, "-")}-${index}`).catch(() => {});
      }
    }
    await Promise.all(contexts.splice(0).map((context) => context.close()));
  });
  afterAll(() => browser?.close());

  return async function openPage(
    options: { bridge?: boolean; width?: number; height?: number } = {},
  ): Promise<Page> {
    const context = await browser.newContext({
      viewport: { width: options.width ?? 1024, height: options.height ?? 768 },
      timezoneId: "UTC",
      locale: "en-US",
    });
    contexts.push(context);
    if (options.bridge ?? true) await context.addInitScript(installFakeBridge, catalogue);
    const page = await context.newPage();
    await page.clock.setFixedTime(pageNow);
    return page;
  };
}

export function bridgeCalls(page: Page): Promise<BridgeCalls> {
  return page.evaluate(() => (window as unknown as { __bridgeCalls: BridgeCalls }).__bridgeCalls);
}

/**
 * A form whose save its rules refused focuses the first refused field, and once more from a timer
 * a moment later. Waits for that timer: a fill that starts before it can lose its focus half-way
 * and type into the refused field instead.
 */
export function refusedSaveSettled(page: Page): Promise<void> {
  return page.evaluate(() => new Promise<void>((resolve) => setTimeout(resolve)));
}

export async function screenshot(page: Page, name: string) {
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, `${name}.png`) });
}

export interface Account {
  name: string;
  email: string;
  password: string;
  token: string;
}

let accounts = 0;

async function call(path: string, init: RequestInit & { token?: string } = {}) {
  const response = await fetch(`${serviceUrl}${path}`, {
    ...init,
    headers: {
      "Content-Type": "application/json",
      ...(init.token ? { Authorization: `Bearer ${init.token}` } : {}),
    },
  });
  const body = await response.json();
  if (!response.ok) throw new Error(`${path}: ${response.status} ${JSON.stringify(body)}`);
  return body;
}

/** A fresh account at the real service, so that tests never share lists. */
export async function createAccount(name = "Ada Lovelace"): Promise<Account> {
  const email = `user${++accounts}.${process.pid}.${Date.now()}@example.com`;
  const password = "correct horse battery";
  const body = await call("/api/auth/sign-up/email", {
    method: "POST",
    body: JSON.stringify({ name, email, password }),
  });
  return { name, email, password, token: body.token };
}

/** How long a test waits for what the page does in the background. */
export const poll = { timeout: 10_000 };

/** The row of a block list that shows `label`. */
export const listRow = (page: Page, label: string) =>
  page.getByRole("listitem").filter({ hasText: label });

/** Sets the daily window in the open block dialog, submits it, and waits for the page's word. */
export async function submitDailyWindow(
  page: Page,
  dialog: Locator,
  key: string,
  [startTime, endTime]: [string, string],
) {
  await page.locator("#daily-start-time").fill(startTime);
  await page.locator("#daily-end-time").fill(endTime);
  await dialog.getByRole("button", { name: "Block" }).click();
  await page
    .getByText(`Daily block for ${key} runs from ${startTime} to ${endTime}.`, { exact: true })
    .waitFor();
}

/** A block as stored at the service: the site or process name, then its daily window. */
export type ServiceBlock = [name: string, startTime: string, endTime: string];

/** One kind of block list as the tests meet it: at the service, on its screen, at the bridge. */
class BlockListScreen<Kind extends keyof BridgeCalls> {
  constructor(
    private readonly route: string,
    private readonly field: string,
    private readonly path: string,
    private readonly kind: Kind,
  ) {}

  /** Stores blocks straight at the service, in order, as if made earlier or on another computer. */
  async addAtService(account: Account, blocks: ServiceBlock[]) {
    for (const [name, startTime, endTime] of blocks) {
      await call(this.route, {
        method: "POST",
        token: account.token,
        body: JSON.stringify({ [this.field]: name, startTime, endTime }),
      });
    }
  }

  /** Opens this screen signed in as `account`; `query` is appended to its address. */
  open(page: Page, account: Account, query = "") {
    return openSignedIn(page, account, this.path + query);
  }

  /** Signs a new account holding `blocks` in on `page`, at this screen. */
  async openWith(page: Page, blocks: ServiceBlock[] = []): Promise<Account> {
    const account = await createAccount();
    await this.addAtService(account, blocks);
    await this.open(page, account);
    return account;
  }

  /** The last list of this kind the page handed to the bridge, if any. */
  async lastSync(page: Page) {
    return (await bridgeCalls(page))[this.kind].at(-1);
  }
}

export const websitesScreen = new BlockListScreen(
  "/website",
  "websiteUrl",
  "/dashboard/websites",
  "websites",
);
export const softwareScreen = new BlockListScreen(
  "/software",
  "softwareProcessName",
  "/dashboard/software",
  "software",
);

/** Holds the account's token in the page, as a sign-in would, and opens `path`. */
export async function openSignedIn(page: Page, account: Account, path: string) {
  await page.goto(`${appUrl}/login`);
  await page.evaluate(
    (token) => localStorage.setItem("hushgate.bearer_token", token),
    account.token,
  );
  await page.goto(`${appUrl}${path}`);
}
