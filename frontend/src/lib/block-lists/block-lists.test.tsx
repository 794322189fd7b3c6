import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { act, render, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { formatApiError } from "@/lib/error-text";
import { createQueryClient } from "@/lib/query-client";
import { setBearerToken } from "@/lib/session/bearer-token";
import {
  accountServiceBinary,
  type RunningAccountService,
  startAccountService,
} from "@/test/account-service";
import { installBoundApp, removeBoundApp } from "@/test/bound-app";
import { pointClientsAt, startScriptedService } from "@/test/scripted-service";
import { BlockListSyncKeeper } from "./block-list-sync-keeper";
import {
  addBlock,
  blockKinds,
  loadBlocks,
  loadInstalledSoftware,
  removeBlock,
  useAddBlock,
} from "./block-lists";

const { website, software } = blockKinds;
const websiteRecords = [
  { id: 3, websiteUrl: "example.com", startTime: "09:00", endTime: "17:00" },
  { id: "b7", websiteUrl: "news.org", startTime: "22:00", endTime: "06:00" },
];
const softwareRecords = [
  { id: 1, softwareProcessName: "game.exe", startTime: "00:00", endTime: "23:59" },
];

/** Waits on the real clock, which stays real while a test fakes only the interval timers. */
async function until(check: () => boolean): Promise<void> {
  for (let waited = 0; !check(); waited += 10) {
    if (waited > 5_000) throw new Error("condition not met in time");
    await act(() => new Promise((done) => setTimeout(done, 10)));
  }
}

afterEach(() => {
  removeBoundApp();
  setBearerToken(null);
  vi.useRealTimers();
});

describe("block lists against fixed answers", () => {
  let service: Awaited<ReturnType<typeof startScriptedService>>;
  let websiteList: unknown[] = websiteRecords;
  const loads = () => service.requests.filter((r) => r.method === "GET" && r.path === "/website");

  beforeAll(async () => {
    service = await startScriptedService({
      "GET /website": () => ({ body: websiteList }),
      "GET /software": { body: softwareRecords },
      "POST /website": { status: 201, body: { id: 9 } },
      "POST /software": { status: 201, body: { id: 10 } },
      "DELETE /website/7": { status: 204 },
      "DELETE /software/a:b": { status: 204 },
    });
    pointClientsAt(service.url);
  });
  afterAll(() => service.close());
  beforeEach(() => {
    service.requests.length = 0;
    websiteList = websiteRecords;
  });

  it("maps the service's records, keeps ids and order, and syncs them without ids", async () => {
    const app = installBoundApp();
    setBearerToken("tok");
    expect(await loadBlocks(website, { syncToBackend: true })).toEqual([
      { id: 3, domain: "example.com", startTime: "09:00", endTime: "17:00" },
      { id: "b7", domain: "news.org", startTime: "22:00", endTime: "06:00" },
    ]);
    expect(app.SyncBlockedWebsites).toHaveBeenCalledWith([
      { domain: "example.com", startTime: "09:00", endTime: "17:00" },
      { domain: "news.org", startTime: "22:00", endTime: "06:00" },
    ]);
    expect(service.requests[0].headers.authorization).toBe("Bearer tok");

    expect(await loadBlocks(software, { syncToBackend: true })).toEqual([
      { id: 1, processName: "game.exe", startTime: "00:00", endTime: "23:59" },
    ]);
    expect(app.SyncBlockedSoftware).toHaveBeenCalledWith([
      { processName: "game.exe", startTime: "00:00", endTime: "23:59" },
    ]);
  });

  it("hands an empty list over as an empty list", async () => {
    const app = installBoundApp();
    websiteList = [];
    expect(await loadBlocks(website, { syncToBackend: true })).toEqual([]);
    expect(app.SyncBlockedWebsites).toHaveBeenCalledWith([]);
  });

  it("does not sync when not asked to, or when the bridge is absent", async () => {
    const app = installBoundApp();
    await loadBlocks(website, { syncToBackend: false });
    expect(app.SyncBlockedWebsites).not.toHaveBeenCalled();
    removeBoundApp();
    expect(await loadBlocks(website, { syncToBackend: true })).toHaveLength(2);
  });

  it("fails the load with the backend's text when it refuses the list", async () => {
    installBoundApp({ SyncBlockedWebsites: () => Promise.reject("invalid start time") });
    await expect(loadBlocks(website, { syncToBackend: true })).rejects.toThrow(
      "invalid start time",
    );
    installBoundApp({ SyncBlockedSoftware: () => Promise.reject({ message: "" }) });
    await expect(loadBlocks(software, { syncToBackend: true })).rejects.toThrow('{"message":""}');
  });

  it("posts additions with the service's field names", async () => {
    await addBlock(website, "example.com", "09:00", "17:00");
    await addBlock(software, "game.exe", "10:00", "11:00");
    expect(service.requests.map(({ method, path, body }) => ({ method, path, body }))).toEqual([
      {
        method: "POST",
        path: "/website",
        body: { websiteUrl: "example.com", startTime: "09:00", endTime: "17:00" },
      },
      {
        method: "POST",
        path: "/software",
        body: { softwareProcessName: "game.exe", startTime: "10:00", endTime: "11:00" },
      },
    ]);
  });

  it("puts the id into the DELETE path as it is", async () => {
    await removeBlock(website, 7);
    await removeBlock(software, "a:b");
    expect(service.requests.map((r) => `${r.method} ${r.path}`)).toEqual([
      "DELETE /website/7",
      "DELETE /software/a:b",
    ]);
  });

  describe("loaded through the cache", () => {
    let client: QueryClient;
    const wrapper = ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={client}>{children}</QueryClientProvider>
    );

    beforeEach(() => {
      client = createQueryClient();
      setBearerToken("tok");
    });
    afterEach(() => client.clear());

    it("loads again once the bridge turns up after 3 s, and only that load syncs", async () => {
      vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
      render(<BlockListSyncKeeper />, { wrapper });
      await until(() => loads().length === 1);

      vi.advanceTimersByTime(3_000);
      const app = installBoundApp();
      vi.advanceTimersByTime(100);
      await until(() => app.SyncBlockedWebsites.mock.calls.length === 1);
      await until(() => app.SyncBlockedSoftware.mock.calls.length === 1);
      expect(loads()).toHaveLength(2);
    });

    it("stops looking after 10 s when the bridge never comes, and syncs nothing", async () => {
      vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
      render(<BlockListSyncKeeper />, { wrapper });
      await until(() => loads().length === 1);
      vi.advanceTimersByTime(10_000);
      expect(vi.getTimerCount()).toBe(0);

      const app = installBoundApp();
      vi.advanceTimersByTime(1_000);
      await new Promise((done) => setTimeout(done, 50));
      expect(loads()).toHaveLength(1);
      expect(app.SyncBlockedWebsites).not.toHaveBeenCalled();
    });

    it("stays idle without a token", async () => {
      setBearerToken(null);
      render(<BlockListSyncKeeper />, { wrapper });
      await new Promise((done) => setTimeout(done, 50));
      expect(service.requests).toHaveLength(0);
    });

    it("serves a fresh list from the cache, but always reloads and syncs after a change", async () => {
      const app = installBoundApp();
      const first = render(<BlockListSyncKeeper />, { wrapper });
      await until(() => app.SyncBlockedWebsites.mock.calls.length === 1);
      await until(() => app.SyncBlockedSoftware.mock.calls.length === 1);
      first.unmount();

      render(<BlockListSyncKeeper />, { wrapper });
      await new Promise((done) => setTimeout(done, 50));
      expect(loads()).toHaveLength(1);

      const { result } = renderHook(() => useAddBlock(website), { wrapper });
      await act(() =>
        result.current.mutateAsync({ name: "b.com", startTime: "01:00", endTime: "02:00" }),
      );
      await until(() => app.SyncBlockedWebsites.mock.calls.length === 2);
      expect(loads()).toHaveLength(2);
      expect(app.SyncBlockedSoftware).toHaveBeenCalledTimes(1);
    });
  });
});

describe("loadInstalledSoftware", () => {
  it("needs the bridge", async () => {
    await expect(loadInstalledSoftware()).rejects.toThrow(/bridge is unavailable/);
  });

  it.each<[string, () => Promise<unknown>, unknown]>([
    [
      "gives the backend's list",
      async () => [{ name: "Game", processName: "game.exe", iconBase64: "" }],
      [{ name: "Game", processName: "game.exe", iconBase64: "" }],
    ],
    ["turns null into an empty list", async () => null, []],
  ])("%s", async (_, list, expected) => {
    installBoundApp({ ListInstalledSoftware: list as never });
    expect(await loadInstalledSoftware()).toEqual(expected);
  });

  it("fails with the backend's text", async () => {
    installBoundApp({ ListInstalledSoftware: () => Promise.reject(new Error("listing failed")) });
    await expect(loadInstalledSoftware()).rejects.toThrow("listing failed");
  });
});

describe.skipIf(!accountServiceBinary)("block lists with the local account service", () => {
  let service: RunningAccountService;

  beforeAll(async () => {
    service = await startAccountService();
    pointClientsAt(service.url);
  });
  afterAll(() => service?.stop());

  it("adds, lists, syncs and removes blocks of both kinds", async () => {
    const signUp = await fetch(`${service.url}/api/auth/sign-up/email`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({
        name: "Lin",
        email: "lin@example.com",
        password: "a long pass phrase 42",
      }),
    });
    setBearerToken(
      signUp.headers.get("set-auth-token") ?? ((await signUp.json()) as { token: string }).token,
    );
    const app = installBoundApp();

    await addBlock(website, "example.com", "09:00", "17:00");
    await addBlock(software, "game.exe", "22:00", "06:00");
    const [site] = await loadBlocks(website, { syncToBackend: true });
    const [program] = await loadBlocks(software, { syncToBackend: true });
    expect(site).toMatchObject({ domain: "example.com", startTime: "09:00", endTime: "17:00" });
    expect(program).toMatchObject({
      processName: "game.exe",
      startTime: "22:00",
      endTime: "06:00",
    });
    expect(app.SyncBlockedWebsites).toHaveBeenLastCalledWith([
      { domain: "example.com", startTime: "09:00", endTime: "17:00" },
    ]);

    await removeBlock(website, site.id);
    await removeBlock(software, program.id);
    expect(await loadBlocks(website, { syncToBackend: true })).toEqual([]);
    expect(app.SyncBlockedWebsites).toHaveBeenLastCalledWith([]);
    expect(await loadBlocks(software, { syncToBackend: false })).toEqual([]);
  });

  it("refuses the lists without a session", async () => {
    setBearerToken(null);
    const error = await loadBlocks(website, { syncToBackend: false }).catch((e: unknown) => e);
    expect(formatApiError(error, "fallback")).not.toBe("fallback");
  });
});
