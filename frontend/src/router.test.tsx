import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { bridgeScriptPaths } from "@/lib/bridge/bridge";
import { createQueryClient } from "@/lib/query-client";
import { setBearerToken } from "@/lib/session/bearer-token";
import { pointClientsAt, type ScriptedAnswer, startScriptedService } from "@/test/scripted-service";
import { createAppRouter } from "./router";

let session: ScriptedAnswer = { body: null };
let service: Awaited<ReturnType<typeof startScriptedService>>;
const sessionChecks = () => service.requests.filter((r) => r.path === "/api/auth/get-session");

beforeAll(async () => {
  service = await startScriptedService({ "GET /api/auth/get-session": () => session });
  pointClientsAt(service.url);
});
afterAll(() => service.close());
afterEach(() => {
  service.requests.length = 0;
  session = { body: null };
  setBearerToken(null);
  for (const script of document.head.querySelectorAll("script")) script.remove();
});

function renderApp(path: string) {
  const history = createMemoryHistory({ initialEntries: [path] });
  const router = createAppRouter({ client: createQueryClient(), history });
  const view = render(<RouterProvider router={router} />);
  const settled = (pathname: string) =>
    waitFor(
      () => {
        expect(router.state.location.pathname).toBe(pathname);
        expect(router.state.status).toBe("idle");
        // The first entry of a screen transforms its lazily loaded module, which takes a while.
      },
      { timeout: 15_000 },
    );
  const leaf = () => router.state.matches.at(-1)?.routeId;
  return { router, history, view, settled, leaf };
}

const signedIn: ScriptedAnswer = {
  body: { session: { id: "s" }, user: { name: "Ada", email: "ada@example.com" } },
};

describe("routes", () => {
  it("always leads from / to /login, replacing the entry, even with a token stored", async () => {
    setBearerToken("from-an-earlier-run");
    session = signedIn;
    const { settled, history, leaf } = renderApp("/");
    await settled("/login");
    expect(leaf()).toBe("/login");
    expect(history.length).toBe(1);
  });

  it.each(["/login", "/login/"])("shows the sign-in screen at %s", async (path) => {
    const { settled, leaf } = renderApp(path);
    await settled(path);
    expect(leaf()).toBe("/login");
  });

  it("shows the not-found view for a path outside the table", async () => {
    renderApp("/settings");
    expect(await screen.findByRole("heading", { name: "404" })).toBeInTheDocument();
    expect(screen.getByText("The requested page could not be found.")).toBeInTheDocument();
    expect(screen.getByRole("main")).toContainElement(screen.getByText("404"));
  });
});

describe("dashboard guard", () => {
  it("sends a visitor without a session to /login without leaving the refused address in history", async () => {
    const { router, settled, history } = renderApp("/login");
    await settled("/login");
    await router.navigate({ to: "/dashboard/software" });
    await settled("/login");
    expect(sessionChecks()).toHaveLength(1);

    history.back();
    await waitFor(() => expect(router.state.status).toBe("idle"));
    expect(router.state.location.pathname).not.toBe("/dashboard/software");
  });

  it("redirects when the service answers the check with an error", async () => {
    session = { status: 401, body: { message: "Unauthorized" } };
    const { settled } = renderApp("/dashboard");
    await settled("/login");
  });

  it("lets a signed-in user in and checks again on every move inside the dashboard", async () => {
    session = signedIn;
    const { router, settled, leaf } = renderApp("/dashboard/websites");
    await settled("/dashboard/websites");
    expect(leaf()).toBe("/dashboard/websites");

    await router.navigate({ to: "/dashboard/software" });
    await settled("/dashboard/software");
    expect(leaf()).toBe("/dashboard/software");

    await router.navigate({ to: "/dashboard" });
    await settled("/dashboard");
    expect(leaf()).toBe("/dashboard/");
    expect(sessionChecks().length).toBeGreaterThanOrEqual(3);
  });

  it("shows a way back when the service cannot be reached: Try again runs the guard again", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    pointClientsAt("http://127.0.0.1:9");
    try {
      const { router, settled, leaf } = renderApp("/dashboard/websites");
      await screen.findByRole("heading", { name: "Cannot reach your account" });
      expect(router.state.location.pathname).toBe("/dashboard/websites");
      expect(router.state.matches.some((match) => match.status === "error")).toBe(true);

      pointClientsAt(service.url);
      session = signedIn;
      const checksBefore = sessionChecks().length;
      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
      await settled("/dashboard/websites");
      await waitFor(() => expect(leaf()).toBe("/dashboard/websites"));
      expect(router.state.matches.some((match) => match.status === "error")).toBe(false);
      expect(sessionChecks().length).toBeGreaterThan(checksBefore);
      expect(screen.queryByRole("heading", { name: "Cannot reach your account" })).toBeNull();
    } finally {
      pointClientsAt(service.url);
    }
  });
});

describe("bridge scripts", () => {
  it("appends the bridge and then the runtime script once, in order", async () => {
    const first = renderApp("/login");
    await first.settled("/login");
    first.view.unmount();
    const second = renderApp("/login");
    await second.settled("/login");

    const scripts = [...document.head.querySelectorAll("script")];
    expect(scripts.map((s) => s.getAttribute("src"))).toEqual([...bridgeScriptPaths]);
    expect(scripts.every((s) => s.async === false)).toBe(true);
  });
});
