import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import {
  type Account,
  appUrl,
  createAccount,
  listRow,
  openSignedIn,
  serviceUrl,
  softwareScreen,
  websitesScreen,
  withBrowser,
} from "./harness";

const openPage = withBrowser();
const axeSource = readFileSync(
  createRequire(import.meta.url).resolve("axe-core/axe.min.js"),
  "utf8",
);

/** The serious and critical findings of axe on the page as it is now, one line each. */
async function seriousViolations(page: Page, skip: string[] = []): Promise<string[]> {
  await page.evaluate(axeSource);
  const violations = await page.evaluate(async (skip) => {
    const axe = (window as unknown as { axe: { run: (...args: unknown[]) => Promise<unknown> } })
      .axe;
    const rules = Object.fromEntries(skip.map((id) => [id, { enabled: false }]));
    const result = (await axe.run(document, { resultTypes: ["violations"], rules })) as {
      violations: Array<{ id: string; impact: string; nodes: Array<{ target: string[] }> }>;
    };
    return result.violations.map(({ id, impact, nodes }) => ({
      id,
      impact,
      targets: nodes.map((node) => node.target.join(" ")),
    }));
  }, skip);
  return violations
    .filter(({ impact }) => impact === "serious" || impact === "critical")
    .map(({ id, impact, targets }) => `${impact} ${id}: ${targets.join(", ")}`);
}

async function withBlocks(account: Account) {
  // One running now (the page's clock says noon), one later today.
  await websitesScreen.addAtService(account, [
    ["example.com", "09:00", "17:00"],
    ["evening.example.org", "18:00", "19:00"],
  ]);
  await softwareScreen.addAtService(account, [["firefox.exe", "09:00", "17:00"]]);
}

interface ViewOptions {
  bridge?: boolean;
  /** Rules that do not apply to this view, each with its reason beside it. */
  skip?: string[];
}

const views: Array<[string, (page: Page, account: Account) => Promise<void>, ViewOptions?]> = [
  [
    "sign-in",
    async (page) => {
      await page.goto(`${appUrl}/login`);
      await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    },
  ],
  [
    "home",
    async (page, account) => {
      await openSignedIn(page, account, "/dashboard/");
      await page.getByRole("heading", { name: "Welcome" }).waitFor();
    },
  ],
  [
    "websites",
    async (page, account) => {
      await websitesScreen.open(page, account);
      await listRow(page, "evening.example.org").getByText("Starts in 6 hours").waitFor();
    },
  ],
  [
    "daily window dialog",
    async (page, account) => {
      await websitesScreen.open(page, account);
      await listRow(page, "example.com").waitFor();
      await page.locator("#site-input").fill("example.net");
      await page.getByRole("button", { name: "Block", exact: true }).click();
      await page.getByRole("dialog", { name: "Daily website block" }).waitFor();
    },
  ],
  [
    "unblock confirmation",
    async (page, account) => {
      await websitesScreen.open(page, account);
      await listRow(page, "example.com").getByRole("button", { name: "Unblock" }).click();
      await page.getByRole("dialog", { name: "Unblock example.com?" }).waitFor();
    },
  ],
  [
    "software with the picker open",
    async (page, account) => {
      await softwareScreen.open(page, account);
      await listRow(page, "Firefox").waitFor();
      await page.locator("#software-select").click();
      await page.getByRole("option").first().waitFor();
    },
    // The open list hides the page behind it with aria-hidden and holds the focus itself (the
    // rest of the page takes neither focus nor pointer), so it is modal in all but name.
    { skip: ["aria-hidden-focus"] },
  ],
  [
    "profile",
    async (page, account) => {
      await websitesScreen.open(page, account);
      await page.getByRole("button", { name: new RegExp(account.name) }).click();
      await page.getByRole("menuitem", { name: "Edit profile" }).click();
      await page.getByRole("dialog", { name: "Edit profile" }).waitFor();
    },
  ],
  [
    "the narrow window's menu",
    async (page, account) => {
      await page.setViewportSize({ width: 600, height: 768 });
      await websitesScreen.open(page, account);
      await page.getByRole("button", { name: "Open menu" }).click();
      await page.getByRole("dialog", { name: "Sidebar" }).waitFor();
    },
  ],
  [
    "not found",
    async (page) => {
      await page.goto(`${appUrl}/settings`);
      await page.getByRole("heading", { name: "404" }).waitFor();
    },
  ],
  [
    "the bridge alert",
    async (page, account) => {
      await websitesScreen.open(page, account);
      await page.getByRole("alert").filter({ hasText: "URL:" }).waitFor();
    },
    { bridge: false },
  ],
  [
    "service unreachable",
    async (page, account) => {
      await page.route(`${serviceUrl}/api/auth/get-session`, (route) => route.abort());
      await websitesScreen.open(page, account);
      await page.getByRole("heading", { name: "Cannot reach your account" }).waitFor();
    },
  ],
];

describe("accessibility", () => {
  it.each(views)("%s has no serious or critical axe findings", async (_, show, options) => {
    const account = await createAccount();
    await withBlocks(account);
    const page = await openPage({ bridge: options?.bridge });
    await show(page, account);
    expect(await seriousViolations(page, options?.skip)).toEqual([]);
  });
});

/** Presses Tab until the focus is on the element `target` finds. */
function tabTo(page: Page, target: ReturnType<Page["locator"]>) {
  return focusBy(page, "Tab", target, 40);
}

/** Presses `key` until the focus is on the element `target` finds (menus move it by arrows). */
async function focusBy(page: Page, key: string, target: ReturnType<Page["locator"]>, limit = 10) {
  await target.waitFor();
  for (let i = 0; i < limit; i++) {
    if (await target.evaluate((element) => element === document.activeElement)) return;
    await page.keyboard.press(key);
  }
  throw new Error(`${key} never reached ${target}`);
}

describe("keyboard alone", () => {
  it("signs in, blocks and unblocks a website, opens the profile, moves on and signs out", async () => {
    const account = await createAccount();
    const page = await openPage();
    const keys = page.keyboard;
    await page.goto(`${appUrl}/login`);
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();

    await tabTo(page, page.locator("#login-email"));
    await keys.type(account.email);
    await tabTo(page, page.locator("#login-password"));
    await keys.type(account.password);
    await keys.press("Enter");
    await page.getByRole("heading", { name: "Block websites" }).waitFor();
    await page.getByText("No websites blocked yet.").waitFor();

    await tabTo(page, page.locator("#site-input"));
    await keys.type("keyboard.example");
    await tabTo(page, page.getByRole("button", { name: "Block", exact: true }));
    await keys.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Daily website block" });
    await dialog.waitFor();
    await tabTo(page, dialog.getByRole("button", { name: "Block" }));
    await keys.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await listRow(page, "keyboard.example").waitFor();

    // Running now, so the statement has to be typed.
    await tabTo(page, listRow(page, "keyboard.example").getByRole("button", { name: "Unblock" }));
    await keys.press("Enter");
    const confirmation = page.getByRole("dialog", { name: "Unblock keyboard.example?" });
    await confirmation.waitFor();
    const statement = (await confirmation.locator("p[aria-hidden]").textContent()) ?? "";
    await tabTo(page, confirmation.getByRole("textbox"));
    await keys.type(statement);
    await tabTo(page, confirmation.getByRole("button", { name: "Unblock" }));
    await keys.press("Enter");
    await page.getByText("Unblocked keyboard.example.", { exact: true }).waitFor();

    const userButton = page.getByRole("button", { name: new RegExp(account.name) });
    await tabTo(page, userButton);
    await keys.press("Enter");
    const editProfile = page.getByRole("menuitem", { name: "Edit profile" });
    await focusBy(page, "ArrowDown", editProfile);
    await keys.press("Enter");
    const profile = page.getByRole("dialog", { name: "Edit profile" });
    await profile.waitFor();
    await keys.press("Escape");
    await profile.waitFor({ state: "detached" });

    await tabTo(page, page.getByRole("link", { name: "Software", exact: true }));
    await keys.press("Enter");
    await page.getByRole("heading", { name: "Block software" }).waitFor();

    await tabTo(page, userButton);
    await keys.press("Enter");
    const signOut = page.getByRole("menuitem", { name: "Sign out" });
    await focusBy(page, "ArrowDown", signOut);
    await keys.press("Enter");
    await page.waitForURL(`${appUrl}/login`);
  }, 180_000);
});
