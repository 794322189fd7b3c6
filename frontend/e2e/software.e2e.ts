import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import {
  listRow,
  poll,
  screenshot,
  softwareScreen,
  submitDailyWindow,
  withBrowser,
} from "./harness";

const openPage = withBrowser();

const picker = (page: Page) => page.locator("#software-select");
const options = (page: Page) => page.getByRole("option");

describe("software screen", () => {
  it("picks a program by typing, blocks it, and leaves it out of the picker after", async () => {
    const page = await openPage();
    await softwareScreen.openWith(page);
    await page.getByText("No software blocked yet.").waitFor();
    expect(await picker(page).textContent()).toBe("Select a software");

    await picker(page).click();
    await options(page).first().waitFor();
    expect(await options(page).allTextContents()).toEqual([
      "Bad Name",
      "Firefox",
      "Slack",
      "Spotify",
      "Steam",
    ]);
    // Icons from the catalogue; the monitor where a program has none.
    const firefox = options(page).filter({ hasText: "Firefox" });
    expect(await firefox.locator("img").getAttribute("src")).toMatch(/^data:image\/png;base64,/);
    expect(await options(page).filter({ hasText: "Slack" }).locator("img").count()).toBe(0);
    await screenshot(page, "software-picker");

    // Typed letters find the first name that begins with them, and are forgotten after 1 s.
    const focused = page.locator("[role=option][data-highlighted]");
    await page.keyboard.type("st");
    await expect.poll(() => focused.textContent()).toBe("Steam");
    await page.waitForTimeout(1100);
    await page.keyboard.type("sp");
    await expect.poll(() => focused.textContent()).toBe("Spotify");
    await page.keyboard.press("Enter");
    await expect.poll(() => picker(page).textContent()).toBe("Spotify");

    await page.getByRole("button", { name: "Block", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Daily software block" });
    await dialog
      .getByText("Choose the daily time window when Spotify should be blocked.")
      .waitFor();
    await submitDailyWindow(page, dialog, "spotify.exe", ["09:00", "17:00"]);
    await dialog.waitFor({ state: "detached" });
    expect(await picker(page).textContent()).toBe("Select a software");
    const added = listRow(page, "Spotify");
    await added.getByText("Ends in 5 hours").waitFor();
    expect(await added.locator("img").count()).toBe(1);
    await expect
      .poll(() => softwareScreen.lastSync(page), poll)
      .toEqual([{ processName: "spotify.exe", startTime: "09:00", endTime: "17:00" }]);
    await screenshot(page, "software");

    await picker(page).click();
    await options(page).first().waitFor();
    expect(await options(page).allTextContents()).not.toContain("Spotify");
  });

  it("refuses a program whose process name breaks the rules, and keeps the dialog", async () => {
    const page = await openPage();
    await softwareScreen.openWith(page);
    await page.getByText("No software blocked yet.").waitFor();
    await picker(page).click();
    await options(page).filter({ hasText: "Bad Name" }).click();
    await page.getByRole("button", { name: "Block", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Daily software block" });
    await page.locator("#daily-end-time").fill("13:00");
    await dialog.getByRole("button", { name: "Block" }).click();
    await dialog.getByText("Enter a valid process name (e.g. chrome.exe).").waitFor();
    expect(await dialog.isVisible()).toBe(true);
    expect(await softwareScreen.lastSync(page)).toEqual([]);
  });

  it("shows blocks the catalogue lacks by process name, and unblocks an app by the statement", async () => {
    const page = await openPage();
    await softwareScreen.openWith(page, [
      ["unlisted.exe", "20:00", "21:00"],
      ["steam.exe", "11:00", "13:00"],
    ]);

    const unlisted = listRow(page, "unlisted.exe");
    await unlisted.getByText("Starts in 8 hours").waitFor();
    expect(await unlisted.locator("img").count()).toBe(0);

    await listRow(page, "Steam").getByRole("button", { name: "Unblock" }).click();
    const dialog = page.getByRole("dialog", { name: "Unblock Steam?" });
    await dialog.getByText(/^You chose to block this app on your own computer\./).waitFor();
    const statement = (await dialog.locator("p[aria-hidden]").textContent()) ?? "";
    await dialog.getByRole("textbox").fill(statement);
    await dialog.getByRole("button", { name: "Unblock" }).click();

    await page.getByText("Unblocked steam.exe.", { exact: true }).waitFor();
    await expect
      .poll(() => softwareScreen.lastSync(page), poll)
      .toEqual([{ processName: "unlisted.exe", startTime: "20:00", endTime: "21:00" }]);
    // A program whose block is gone is offered again.
    await picker(page).click();
    await options(page).filter({ hasText: "Steam" }).waitFor();
  });

  it("keeps the picker shut without the bridge", async () => {
    const page = await openPage({ bridge: false });
    await softwareScreen.openWith(page);
    await page.getByText("No software blocked yet.").waitFor();
    await page.getByText(/^URL: /).waitFor();
    expect(await picker(page).isDisabled()).toBe(true);
    await screenshot(page, "software-without-bridge");
  });
});
