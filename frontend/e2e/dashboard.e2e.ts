import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import {
  appUrl,
  createAccount,
  openSignedIn,
  poll,
  refusedSaveSettled,
  screenshot,
  serviceUrl,
  websitesScreen,
  withBrowser,
} from "./harness";

const openPage = withBrowser();

const sidebarEntry = (page: Page, name: string) => page.getByRole("link", { name, exact: true });

async function openUserMenu(page: Page, name: string) {
  await page.getByRole("button", { name: new RegExp(name) }).click();
  return page.getByRole("menu");
}

async function openProfile(page: Page, name: string) {
  const menu = await openUserMenu(page, name);
  await menu.getByRole("menuitem", { name: "Edit profile" }).click();
  const dialog = page.getByRole("dialog", { name: "Edit profile" });
  await dialog.waitFor();
  return dialog;
}

async function nameAtService(token: string) {
  const response = await fetch(`${serviceUrl}/api/auth/get-session`, {
    headers: { Authorization: `Bearer ${token}` },
  });
  return (await response.json()).user?.name;
}

async function signInAtService(email: string, password: string) {
  const response = await fetch(`${serviceUrl}/api/auth/sign-in/email`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password }),
  });
  return response.status;
}

describe("dashboard frame", () => {
  it("shows the home cards, and the sidebar marks the screen in view", async () => {
    const page = await openPage();
    await openSignedIn(page, await createAccount("Grace Brewster Hopper"), "/dashboard/");
    await page.getByRole("heading", { name: "Welcome" }).waitFor();
    await page.getByText("GB", { exact: true }).waitFor(); // initials of the first two words
    await screenshot(page, "dashboard-home");

    await page
      .getByRole("region", { name: "Software" })
      .getByRole("link", { name: "Manage" })
      .click();
    await page.waitForURL(`${appUrl}/dashboard/software`);
    expect(await sidebarEntry(page, "Software").getAttribute("data-active")).toBe("true");
    expect(await sidebarEntry(page, "Websites").getAttribute("data-active")).toBe("false");

    await openUserMenu(page, "Grace Brewster Hopper");
    await screenshot(page, "dashboard-user-menu");
  });

  it("saves only what changed, step by step, and says why it stops", async () => {
    const account = await createAccount();
    const page = await openPage();
    await websitesScreen.open(page, account);

    let dialog = await openProfile(page, account.name);
    const save = dialog.getByRole("button", { name: "Save changes" });
    await save.click();
    await dialog.getByText("No changes to save.").waitFor();

    // The password rules start with any password field.
    await page.locator("#profile-current-password").fill("anything");
    await save.click();
    await dialog.getByText("Password must be at least 8 characters.").waitFor();
    await refusedSaveSettled(page);
    expect(await dialog.getByText("No changes to save.").count()).toBe(0);
    expect(await dialog.getByText("Passwords do not match.").count()).toBe(0);
    await page.locator("#profile-current-password").fill("");
    await page.locator("#profile-new-password").fill("a new secret");
    await page.locator("#profile-confirm-password").fill("a new secret");
    await dialog.getByText("Current password is required.").waitFor();
    await screenshot(page, "dashboard-profile-errors");

    // The name goes through, then the wrong current password stops the password step.
    await page.locator("#profile-name").fill("ada lovelace");
    await page.locator("#profile-current-password").fill("not my password");
    await save.click();
    const refusal = dialog.getByRole("alert");
    await refusal.waitFor();
    expect(await refusal.textContent()).not.toBe("No changes to save.");
    expect(await nameAtService(account.token)).toBe("ada lovelace");
    expect(await signInAtService(account.email, "a new secret")).toBe(401);

    await page.locator("#profile-current-password").fill(account.password);
    await save.click();
    await page.getByText("Your profile has been updated.").waitFor();
    await dialog.waitFor({ state: "detached" });
    expect(await signInAtService(account.email, "a new secret")).toBe(200);

    // Every opening starts again from the account as it is now.
    dialog = await openProfile(page, "ada lovelace");
    expect(await page.locator("#profile-name").inputValue()).toBe("ada lovelace");
    expect(await page.locator("#profile-new-password").inputValue()).toBe("");
    await screenshot(page, "dashboard-profile");
  });

  it("keeps the profile dialog within a short window, scrolling inside it", async () => {
    const account = await createAccount();
    const page = await openPage({ width: 1280, height: 560 });
    await websitesScreen.open(page, account);
    const dialog = await openProfile(page, account.name);
    // Measured where it comes to rest: the opening animation moves it on the way.
    await dialog.evaluate((element) =>
      Promise.all(element.getAnimations().map((animation) => animation.finished)),
    );
    const box = (await dialog.boundingBox())!;
    expect(box.y).toBeGreaterThanOrEqual(0);
    expect(box.y + box.height).toBeLessThanOrEqual(560);
    await dialog.getByRole("heading", { name: "Edit profile" }).waitFor();
    const save = dialog.getByRole("button", { name: "Save changes" });
    await save.scrollIntoViewIfNeeded();
    const saveBox = (await save.boundingBox())!;
    expect(saveBox.y + saveBox.height).toBeLessThanOrEqual(560);
    await save.click();
    await dialog.getByText("No changes to save.").waitFor();
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  it("signs out to the sign-in screen, after which the dashboard is closed", async () => {
    const account = await createAccount();
    const page = await openPage();
    await websitesScreen.open(page, account);
    const menu = await openUserMenu(page, account.name);
    await menu.getByRole("menuitem", { name: "Sign out" }).click();
    await page.waitForURL(`${appUrl}/login`);
    expect(await page.evaluate(() => localStorage.getItem("hushgate.bearer_token"))).toBeNull();

    await page.goto(`${appUrl}/dashboard/software`);
    await page.waitForURL(`${appUrl}/login`);
  });

  it("never shows the signed-out account's lists to the next account on the same page", async () => {
    const first = await createAccount("First User");
    const second = await createAccount("Second User");
    await websitesScreen.addAtService(first, [["first-user-only.example", "09:00", "17:00"]]);
    const page = await openPage();
    await websitesScreen.open(page, first);
    await page.getByText("first-user-only.example").waitFor();
    const menu = await openUserMenu(page, first.name);
    await menu.getByRole("menuitem", { name: "Sign out" }).click();
    await page.waitForURL(`${appUrl}/login`);

    // Signing in again without reloading the page: the cache outlives the sign-out.
    await page.locator("#login-email").fill(second.email);
    await page.locator("#login-password").fill(second.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("heading", { name: "Block websites" }).waitFor();
    await page.getByText("No websites blocked yet.").waitFor();
    expect(await page.getByText("first-user-only.example").count()).toBe(0);
  });

  it("toggles the sidebar with Ctrl+B: out of the way when wide, as a sheet when narrow", async () => {
    const account = await createAccount();
    const page = await openPage();
    await websitesScreen.open(page, account);
    const heading = page.getByRole("heading", { name: "Block websites" });
    await heading.waitFor();
    const left = async () => (await heading.boundingBox())?.x;
    const placed = await left();

    await page.keyboard.press("Control+B");
    await expect.poll(left, poll).toBeLessThan(placed! - 200);
    await page.keyboard.press("Control+B");
    await expect.poll(left, poll).toBe(placed);

    await page.setViewportSize({ width: 600, height: 768 });
    await expect.poll(() => sidebarEntry(page, "Software").count(), poll).toBe(0);
    await page.keyboard.press("Control+B");
    const sheet = page.getByRole("dialog", { name: "Sidebar" });
    await sheet.waitFor();
    await screenshot(page, "dashboard-narrow-sidebar");
    await sheet.getByRole("link", { name: "Software" }).click();
    await page.waitForURL(`${appUrl}/dashboard/software`);
    await page.getByRole("heading", { name: "Block software" }).waitFor();

    // Without the shortcut: a visible button opens the same sheet, with the way to sign out.
    await page.getByRole("button", { name: "Open menu" }).click();
    await sheet.waitFor();
    const menu = await openUserMenu(page, account.name);
    await menu.getByRole("menuitem", { name: "Sign out" }).click();
    await page.waitForURL(`${appUrl}/login`);
  });
});
