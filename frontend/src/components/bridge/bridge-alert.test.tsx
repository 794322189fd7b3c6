import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useBridgeReady } from "@/lib/bridge/bridge";
import { installBoundApp, removeBoundApp } from "@/test/bound-app";
import { BridgeAlert, bridgeMissingMessage } from "./bridge-alert";

// Vitest's jsdom environment keeps its instance here; reconfiguring it moves the page.
const dom = (globalThis as unknown as { jsdom: { reconfigure(o: { url: string }): void } }).jsdom;
const originalUrl = window.location.href;

function AlertedScreen() {
  return <BridgeAlert bridgeReady={useBridgeReady()} />;
}

afterEach(() => {
  dom.reconfigure({ url: originalUrl });
  removeBoundApp();
  vi.useRealTimers();
});

describe("BridgeAlert", () => {
  it("shows the dev-server message with the full address on port 5173", () => {
    dom.reconfigure({ url: "http://localhost:5173/dashboard/websites?tab=all#top" });
    render(<BridgeAlert bridgeReady={false} />);
    const alert = screen.getByRole("alert");
    expect(alert).toHaveTextContent(/Vite dev server/);
    expect(alert).toHaveTextContent(/\.\/scripts\/run/);
    expect(
      screen.getByText("URL: http://localhost:5173/dashboard/websites?tab=all#top"),
    ).toHaveClass("font-mono");
  });

  it.each([
    [
      "another port",
      "http://127.0.0.1:4173/dashboard/software",
      /served outside the Hushgate window/,
    ],
    ["no port (the desktop window)", "hushgate://app/dashboard/software", /Quit Hushgate/],
  ])("chooses its own message for %s", (_, url, message) => {
    dom.reconfigure({ url });
    expect(bridgeMissingMessage()).toMatch(message);
    expect(bridgeMissingMessage()).not.toMatch(/Vite dev server/);
  });

  it("shows nothing while the bridge is ready", () => {
    installBoundApp();
    const { container } = render(<AlertedScreen />);
    expect(container).toBeEmptyDOMElement();
  });

  it("goes away within 100 ms of the bridge turning up", () => {
    vi.useFakeTimers();
    render(<AlertedScreen />);
    act(() => vi.advanceTimersByTime(2_000));
    expect(screen.getByRole("alert")).toBeInTheDocument();
    installBoundApp();
    act(() => vi.advanceTimersByTime(100));
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });
});
