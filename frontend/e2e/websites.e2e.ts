import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import {
  appUrl,
  createAccount,
  listRow,
  poll,
  screenshot,
  serviceUrl,
  submitDailyWindow,
  websitesScreen,
  withBrowser,
} from "./harness";

const openPage = withBrowser();

async function openDialogFor(page: Page, input: string) {
  await page.locator("#site-input").fill(input);
  await page.getByRole("button", { name: "Block", exact: true }).click();
  return page.getByRole("dialog", { name: "Daily website block" });
}

describe("websites screen", () => {
  it("adds a website by its bare host name and hands the new list to the backend", async () => {
    const page = await openPage();
    await websitesScreen.openWith(page);
    await page.getByText("No websites blocked yet.").waitFor();

    const dialog = await openDialogFor(page, "  HTTPS://WWW.Example.COM:8080/watch?v=1  ");
    await dialog.waitFor();
    expect(await dialog.getByRole("paragraph").first().textContent()).toContain(
      "HTTPS://WWW.Example.COM:8080/watch?v=1 should be blocked.",
    );
    // A new window runs from now for 15 minutes.
    expect(await page.locator("#daily-start-time").inputValue()).toBe("12:00");
    expect(await page.locator("#daily-end-time").inputValue()).toBe("12:15");
    await page.locator("#daily-start-time").fill("09:00");
    await page.locator("#daily-end-time").fill("17:00");
    await screenshot(page, "websites-daily-window");
    await dialog.getByRole("button", { name: "Block" }).click();

    await page
      .getByText("Daily block for example.com runs from 09:00 to 17:00.", { exact: true })
      .waitFor();
    await dialog.waitFor({ state: "detached" });
    expect(await page.locator("#site-input").inputValue()).toBe("");
    const added = listRow(page, "example.com");
    await added.getByText("Daily 09:00–17:00").waitFor();
    await added.getByText("Ends in 5 hours").waitFor();
    await expect
      .poll(() => websitesScreen.lastSync(page), poll)
      .toEqual([{ domain: "example.com", startTime: "09:00", endTime: "17:00" }]);
    await screenshot(page, "websites");
  });

  it("refuses a bad request in the dialog and keeps it open", async () => {
    const page = await openPage();
    await websitesScreen.openWith(page);
    await page.getByText("No websites blocked yet.").waitFor();
    const requests: string[] = [];
    page.on("request", (request) => {
      if (request.method() === "POST") requests.push(request.url());
    });

    const dialog = await openDialogFor(page, "localhost");
    const block = dialog.getByRole("button", { name: "Block" });
    await block.click();
    await dialog.getByText("Enter a valid domain (e.g. example.com).").waitFor();

    // Both times broken: one bulleted entry each; fixing one leaves a single line.
    await page.locator("#daily-start-time").fill("");
    await page.locator("#daily-end-time").fill("");
    await block.click();
    await dialog.getByRole("listitem").filter({ hasText: "Enter a valid start time." }).waitFor();
    await dialog.getByRole("listitem").filter({ hasText: "Enter a valid end time." }).waitFor();
    await page.locator("#daily-start-time").fill("08:30");
    await page.locator("#daily-end-time").fill("08:30");
    await dialog.getByText("End time must be different from start time.").waitFor();
    expect(await dialog.getByRole("listitem").count()).toBe(0);
    await screenshot(page, "websites-dialog-errors");

    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(requests).toEqual([]);

    // A window past midnight is fine.
    const next = await openDialogFor(page, "night.example.net.");
    await submitDailyWindow(page, next, "night.example.net", ["22:00", "06:00"]);
  });

  it("unblocks outside the window at once, inside only after the statement is typed", async () => {
    const page = await openPage();
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], {
      origin: appUrl,
    });
    await websitesScreen.openWith(page, [
      ["evening.example.org", "18:00", "19:00"],
      ["example.com", "09:00", "17:00"],
    ]);

    const evening = listRow(page, "evening.example.org");
    await evening.getByText("Starts in 6 hours").waitFor();
    await evening.getByRole("button", { name: "Unblock" }).click();
    await page.getByText("Unblocked evening.example.org.", { exact: true }).waitFor();
    await expect
      .poll(() => websitesScreen.lastSync(page), poll)
      .toEqual([{ domain: "example.com", startTime: "09:00", endTime: "17:00" }]);

    // The clipboard works on this page: pasting into the website input takes.
    await page.evaluate(() => navigator.clipboard.writeText("pasted words"));
    await page.locator("#site-input").focus();
    await page.keyboard.press("Control+V");
    expect(await page.locator("#site-input").inputValue()).toBe("pasted words");
    await page.locator("#site-input").fill("");

    await listRow(page, "example.com").getByRole("button", { name: "Unblock" }).click();
    const dialog = page.getByRole("dialog", { name: "Unblock example.com?" });
    await dialog.waitFor();
    const typing = dialog.getByRole("textbox");
    await typing.focus();
    await page.keyboard.press("Control+V");
    await page.keyboard.press("Shift+Insert");
    expect(await typing.inputValue()).toBe("");

    const statement = (await dialog.locator("p[aria-hidden]").textContent()) ?? "";
    const unblock = dialog.getByRole("button", { name: "Unblock" });
    await typing.pressSequentially(statement.slice(0, -1));
    expect(await unblock.isDisabled()).toBe(true);
    await screenshot(page, "websites-unblock-confirmation");
    await typing.press(statement.slice(-1));
    expect(await unblock.isEnabled()).toBe(true);
    await unblock.click();

    await page.getByText("Unblocked example.com.", { exact: true }).waitFor();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => websitesScreen.lastSync(page), poll).toEqual([]);
    await page.getByText("No websites blocked yet.").waitFor();
  });

  it("shows a load failure until a Refresh succeeds, and a Refresh syncs again", async () => {
    const account = await createAccount();
    const page = await openPage();
    await page.route("**/website", (route) =>
      route.request().method() === "GET"
        ? route.fulfill({
            status: 503,
            headers: { "Access-Control-Allow-Origin": appUrl },
            json: { message: "Service is resting." },
          })
        : route.continue(),
    );
    await websitesScreen.open(page, account);
    // The service's own words, not the client's status line.
    const failure = page.getByText("Service is resting.", { exact: true });
    await failure.waitFor();
    await page.getByText("No websites blocked yet.").waitFor();

    await page.unroute("**/website");
    await websitesScreen.addAtService(account, [["late.example.com", "20:00", "21:00"]]);
    await page.getByRole("button", { name: "Refresh" }).click();
    await listRow(page, "late.example.com").waitFor();
    expect(await failure.count()).toBe(0);
    await expect
      .poll(() => websitesScreen.lastSync(page), poll)
      .toEqual([{ domain: "late.example.com", startTime: "20:00", endTime: "21:00" }]);
  });

  it("says when the bridge is missing, and still shows the list", async () => {
    const account = await createAccount();
    await websitesScreen.addAtService(account, [["example.com", "09:00", "17:00"]]);
    const page = await openPage({ bridge: false });
    await websitesScreen.open(page, account, "?from=test");
    await page.getByText(`URL: ${appUrl}/dashboard/websites?from=test`).waitFor();
    await listRow(page, "example.com").waitFor();
    await page.locator("#site-input").fill("example.org");
    const block = page.getByRole("button", { name: "Block", exact: true });
    expect(await block.isDisabled()).toBe(true);
    // Disabled, it keeps none of the warning colour that made it read as a banner.
    const colours = await block.evaluate((button) => {
      const style = getComputedStyle(button);
      return `${style.color} ${style.backgroundColor}`;
    });
    const warning = await page.evaluate(() =>
      getComputedStyle(document.documentElement).getPropertyValue("--destructive").trim(),
    );
    expect(colours).not.toContain(warning.split(/\s+/).join(", "));
    await screenshot(page, "websites-without-bridge");
  });

  it("shows an international name in its own letters and hands the stored form over", async () => {
    const page = await openPage();
    await websitesScreen.openWith(page, [["xn--bcher-kva.example", "20:00", "21:00"]]);
    await listRow(page, "bücher.example").waitFor();
    expect(await page.getByText("xn--bcher-kva.example").count()).toBe(0);
    await expect
      .poll(() => websitesScreen.lastSync(page), poll)
      .toEqual([{ domain: "xn--bcher-kva.example", startTime: "20:00", endTime: "21:00" }]);
  });

  it("sends a user whose session the service dropped to the sign-in screen", async () => {
    const account = await createAccount();
    const page = await openPage();
    await websitesScreen.open(page, account);
    await page.getByText("No websites blocked yet.").waitFor();
    const signOut = await fetch(`${serviceUrl}/api/auth/sign-out`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${account.token}` },
      body: "{}",
    });
    expect(signOut.ok).toBe(true);
    await page.getByRole("button", { name: "Refresh" }).click();
    await page.waitForURL(`${appUrl}/login`);
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
  });
});
