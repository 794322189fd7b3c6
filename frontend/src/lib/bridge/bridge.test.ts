import { afterEach, describe, expect, it, vi } from "vitest";
import { installBoundApp, removeBoundApp } from "@/test/bound-app";
import { type BoundApp, isBridgePresent, openExternalUrl, watchBridgeReady } from "./bridge";

afterEach(() => {
  removeBoundApp();
  delete window.hushgateRuntime;
  vi.useRealTimers();
});

describe("isBridgePresent", () => {
  it("needs BlockWebsite as a function on the bound object", () => {
    expect(isBridgePresent()).toBe(false);
    window.App = { BlockWebsite: "not callable" } as unknown as BoundApp;
    expect(isBridgePresent()).toBe(false);
    installBoundApp();
    expect(isBridgePresent()).toBe(true);
  });
});

describe("watchBridgeReady", () => {
  it("is ready at once when the bridge is there from the start", () => {
    installBoundApp();
    const ready = vi.fn();
    watchBridgeReady(ready);
    expect(ready).toHaveBeenCalledTimes(1);
  });

  it("notices a bridge that turns up later within 100 ms", () => {
    vi.useFakeTimers();
    const ready = vi.fn();
    watchBridgeReady(ready);
    vi.advanceTimersByTime(2_000);
    expect(ready).not.toHaveBeenCalled();
    installBoundApp();
    vi.advanceTimersByTime(100);
    expect(ready).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("gives up after 10 s, and stops at once when the view goes away", () => {
    vi.useFakeTimers();
    const ready = vi.fn();
    watchBridgeReady(ready);
    vi.advanceTimersByTime(10_000);
    expect(vi.getTimerCount()).toBe(0);
    installBoundApp();
    vi.advanceTimersByTime(1_000);
    expect(ready).not.toHaveBeenCalled();

    removeBoundApp();
    const stop = watchBridgeReady(ready);
    stop();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("openExternalUrl", () => {
  it("uses the desktop runtime when it is there", () => {
    const openURL = vi.fn();
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    window.hushgateRuntime = { openURL };
    openExternalUrl("http://127.0.0.1:8787/signup");
    expect(openURL).toHaveBeenCalledWith("http://127.0.0.1:8787/signup");
    expect(open).not.toHaveBeenCalled();
  });

  it.each([
    ["missing", undefined],
    [
      "throwing",
      {
        openURL: () => {
          throw new Error("not in the shell");
        },
      },
    ],
    ["refusing later", { openURL: () => Promise.reject("no browser") }],
  ])("falls back to a new browsing context when the runtime is %s", async (_, runtime) => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    window.hushgateRuntime = runtime;
    openExternalUrl("http://127.0.0.1:8787/forgot-password");
    await vi.waitFor(() => expect(open).toHaveBeenCalled());
    expect(open).toHaveBeenCalledWith(
      "http://127.0.0.1:8787/forgot-password",
      "_blank",
      "noopener,noreferrer",
    );
  });
});
