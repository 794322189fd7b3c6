import { afterEach, expect, test, vi } from "vitest";

afterEach(() => {
  delete window.hushgateServiceUrl;
  vi.resetModules();
});

test("the desktop window's service address serves the API clients and the web-page links", async () => {
  window.hushgateServiceUrl = "https://accounts.example.org/hushgate/";
  const config = await import("./config");
  const { apiClient } = await import("./lib/block-lists/api-client");
  const { sessionClient } = await import("./lib/session/session");
  const { webPageAddress } = await import("./features/login/login-screen");

  expect(config.accountServiceUrl).toBe("https://accounts.example.org/hushgate");
  expect(apiClient.baseURL).toBe("https://accounts.example.org/hushgate");
  expect(sessionClient.baseURL).toBe("https://accounts.example.org/hushgate/api/auth");
  expect(webPageAddress("/signup")).toBe("https://accounts.example.org/hushgate/signup");
});

test("outside the window the build-time setting applies", async () => {
  const config = await import("./config");
  expect(config.accountServiceUrl).toBe("http://127.0.0.1:8787");
});
