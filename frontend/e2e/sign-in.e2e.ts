import { describe, expect, it } from "vitest";
import {
  appUrl,
  bridgeCalls,
  createAccount,
  poll,
  refusedSaveSettled,
  screenshot,
  serviceUrl,
  withBrowser,
} from "./harness";

const openPage = withBrowser();

describe("sign-in screen", () => {
  it("checks the form on submit, then on every change, and sends nothing while it fails", async () => {
    const page = await openPage();
    const signIns: string[] = [];
    page.on("request", (request) => {
      if (request.url().endsWith("/sign-in/email")) signIns.push(request.url());
    });
    await page.goto(`${appUrl}/`);
    await page.waitForURL(`${appUrl}/login`);
    await screenshot(page, "sign-in");

    const email = page.locator("#login-email");
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByText("Enter a valid email address.").waitFor();
    await page.getByText("Password is required.").waitFor();
    expect(await email.evaluate((input) => input === document.activeElement)).toBe(true);
    await refusedSaveSettled(page);
    await screenshot(page, "sign-in-errors");

    // From now on the rules follow the typing.
    await email.fill("ada..l@example.com");
    expect(await page.getByText("Enter a valid email address.").count()).toBe(1);
    await email.fill("ada@example.com");
    await expect.poll(() => page.getByText("Enter a valid email address.").count()).toBe(0);
    await page.locator("#login-password").fill(" ");
    await expect.poll(() => page.getByText("Password is required.").count()).toBe(0);
    expect(signIns).toEqual([]);
  });

  it("shows the service's refusal, keeps the fields, and clears it on the next attempt", async () => {
    const account = await createAccount();
    const page = await openPage();
    await page.goto(`${appUrl}/login`);
    await page.locator("#login-email").fill(account.email);
    await page.locator("#login-password").fill("wrong password");
    await page.getByRole("button", { name: "Sign in" }).click();

    const refusal = page.getByRole("alert");
    await refusal.waitFor();
    const message = await refusal.textContent();
    expect(message).not.toBe("");
    expect(await page.locator("#login-email").inputValue()).toBe(account.email);

    // Hold the next answer back to see the submitting state.
    let release = () => {};
    await page.route("**/sign-in/email", async (route) => {
      await new Promise<void>((done) => (release = done));
      await route.continue();
    });
    await page.getByRole("button", { name: "Sign in" }).click();
    const busy = page.getByRole("button", { name: "Signing in…" });
    await busy.waitFor();
    expect(await busy.isDisabled()).toBe(true);
    expect(await page.getByRole("alert").count()).toBe(0);
    release();
    await expect.poll(() => page.getByRole("alert").textContent(), poll).toBe(message);
  });

  it("signs in to the websites screen and hands both lists to the backend", async () => {
    const account = await createAccount();
    const page = await openPage();
    await page.goto(`${appUrl}/login`);
    await page.locator("#login-email").fill(account.email);
    await page.locator("#login-password").fill(account.password);
    await page.locator("#login-password").press("Enter");
    await page.waitForURL(`${appUrl}/dashboard/websites`);
    await page.getByRole("heading", { name: "Block websites" }).waitFor();

    await expect.poll(async () => (await bridgeCalls(page)).websites, poll).toEqual([[]]);
    await expect.poll(async () => (await bridgeCalls(page)).software, poll).toEqual([[]]);

    // Every start shows the sign-in screen again, token or not.
    await page.goto(`${appUrl}/`);
    await page.waitForURL(`${appUrl}/login`);
  });

  it("opens the product's pages outside the app and stays as it was", async () => {
    const page = await openPage();
    await page.goto(`${appUrl}/login`);
    await page.locator("#login-email").fill("kept@example.com");

    for (const [link, path] of [
      ["Create one", "/signup"],
      ["Forgot your password?", "/forgot-password"],
    ]) {
      const [popup] = await Promise.all([
        page.waitForEvent("popup"),
        page.getByRole("link", { name: link }).click(),
      ]);
      await popup.waitForLoadState();
      expect(popup.url()).toBe(`${serviceUrl}${path}`);
      await popup.close();
    }
    expect(page.url()).toBe(`${appUrl}/login`);
    expect(await page.locator("#login-email").inputValue()).toBe("kept@example.com");
  });

  it.each(["/signup", "/forgot-password"])(
    "gives the service's page %s the app's typeface and colours, loading nothing else",
    async (path) => {
      const page = await openPage({ bridge: false });
      const requests: string[] = [];
      page.on("request", (request) => requests.push(request.url()));
      await page.goto(`${serviceUrl}${path}`);
      const look = await page.evaluate(async () => {
        await document.fonts.load('300 15px "Inter"');
        const button = document.querySelector("button");
        let inter = false;
        document.fonts.forEach((face) => {
          if (face.family.replace(/"/g, "") === "Inter" && face.status === "loaded") inter = true;
        });
        return {
          inter,
          font: getComputedStyle(document.body).fontFamily,
          background: getComputedStyle(document.body).backgroundColor,
          button: button && getComputedStyle(button).backgroundImage,
        };
      });
      expect(look.inter).toBe(true);
      expect(look.font).toMatch(/^"?Inter"?,/);
      expect(look.background).toBe("rgb(246, 249, 252)");
      if (path === "/signup") expect(look.button).toMatch(/linear-gradient.*rgb\(102, 94, 253\)/);
      expect(requests).toEqual([`${serviceUrl}${path}`]);
      await screenshot(page, `service-page${path.replace("/", "-")}`);
    },
  );
});
