import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/lib/query-client";
import { setBearerToken } from "@/lib/session/bearer-token";
import { apiClient } from "./api-client";
import { installBoundApp, removeBoundApp } from "@/test/bound-app";
import {
  pointClientsAt,
  type ScriptedRequest,
  startScriptedService,
} from "@/test/scripted-service";
import { until } from "@/test/until";
import { BlockListPoller, listPollIntervalMs } from "./block-list-poller";
import { BlockListSyncKeeper } from "./block-list-sync-keeper";
import { blockKinds, blocksKey } from "./block-lists";

// The service's side of one list: its rows and a version that every change raises. A 304
// answers a request that names the current version.
function scriptedList(rows: Record<string, string>[]) {
  const list = { rows, version: 1, status: 200, tagPrefix: "" };
  const tag = () => `"${list.tagPrefix}.${list.version}"`;
  const answer = (request: ScriptedRequest) => {
    if (list.status !== 200) return { status: list.status, body: { message: "down" } };
    if (request.headers["if-none-match"] === tag())
      return { status: 304, headers: { ETag: tag() } };
    return { body: list.rows, headers: { ETag: tag() } };
  };
  return { list, answer };
}

describe("background loads of the lists", () => {
  const websites = scriptedList([]);
  const software = scriptedList([
    { id: "1", softwareProcessName: "game.exe", startTime: "00:00", endTime: "23:59" },
  ]);
  let service: Awaited<ReturnType<typeof startScriptedService>>;
  let client: QueryClient;
  let test = 0;
  const loads = (path: string) =>
    service.requests.filter((r) => r.method === "GET" && r.path === path).length;
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  const nextMinute = () => vi.advanceTimersByTime(listPollIntervalMs);

  beforeAll(async () => {
    service = await startScriptedService({
      "GET /website": websites.answer,
      "GET /software": software.answer,
    });
    pointClientsAt(service.url);
  });
  afterAll(() => service.close());

  // A signed-in page whose lists have reached the backend once, then hidden.
  beforeEach(async () => {
    test += 1;
    for (const { list } of [websites, software]) {
      Object.assign(list, { version: 1, status: 200, tagPrefix: `${test}` });
    }
    websites.list.rows = [{ id: "3", websiteUrl: "a.com", startTime: "09:00", endTime: "17:00" }];
    service.requests.length = 0;
    client = createQueryClient();
    setBearerToken("tok");
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    document.dispatchEvent(new Event("visibilitychange"));
  });
  afterEach(() => {
    client.clear();
    removeBoundApp();
    setBearerToken(null);
    vi.useRealTimers();
  });

  async function signedInPage() {
    const app = installBoundApp();
    render(
      <>
        <BlockListSyncKeeper />
        <BlockListPoller />
      </>,
      { wrapper },
    );
    await until(() => app.SyncBlockedWebsites.mock.calls.length === 1);
    await until(() => app.SyncBlockedSoftware.mock.calls.length === 1);
    return app;
  }

  it("hands a changed list over once a minute later, and an unchanged one not at all", async () => {
    const app = await signedInPage();
    websites.list.rows = [{ id: "4", websiteUrl: "b.com", startTime: "22:00", endTime: "06:00" }];
    websites.list.version += 1;

    nextMinute();
    await until(() => app.SyncBlockedWebsites.mock.calls.length === 2);
    expect(app.SyncBlockedWebsites).toHaveBeenLastCalledWith([
      { domain: "b.com", startTime: "22:00", endTime: "06:00" },
    ]);
    await until(() => loads("/software") === 2);
    expect(client.getQueryData(blocksKey(blockKinds.website, true))).toEqual([
      { id: "4", domain: "b.com", startTime: "22:00", endTime: "06:00" },
    ]);

    nextMinute();
    await until(() => loads("/website") === 3 && loads("/software") === 3);
    await new Promise((done) => setTimeout(done, 50));
    expect(app.SyncBlockedWebsites).toHaveBeenCalledTimes(2);
    expect(app.SyncBlockedSoftware).toHaveBeenCalledTimes(1);
  });

  it("shows nothing when a load fails, and the next good load catches up", async () => {
    const app = await signedInPage();
    const before = client.getQueryState(blocksKey(blockKinds.website, true));
    websites.list.status = 503;
    nextMinute();
    await until(() => loads("/website") === 2);
    await new Promise((done) => setTimeout(done, 50));
    const after = client.getQueryState(blocksKey(blockKinds.website, true));
    expect(after?.status).toBe("success");
    expect(after?.error).toBeNull();
    expect(after?.data).toBe(before?.data);

    websites.list.status = 200;
    websites.list.rows = [];
    websites.list.version += 1;
    nextMinute();
    await until(() => app.SyncBlockedWebsites.mock.calls.length === 2);
    expect(app.SyncBlockedWebsites).toHaveBeenLastCalledWith([]);
  });

  it("loads nothing while signed out or after the service refused the token", async () => {
    installBoundApp();
    setBearerToken(null);
    render(<BlockListPoller />, { wrapper });
    nextMinute();
    await new Promise((done) => setTimeout(done, 50));
    expect(loads("/website")).toBe(0);

    setBearerToken("expired");
    websites.list.status = 401;
    let answered = 0;
    apiClient.onAnswer = () => (answered += 1);
    nextMinute();
    // Once both answers came, the page has taken them in before the real clock moves on.
    await until(() => answered === 2);
    apiClient.onAnswer = undefined;
    nextMinute();
    await new Promise((done) => setTimeout(done, 50));
    expect(loads("/website")).toBe(1);

    websites.list.status = 200;
    setBearerToken("renewed");
    nextMinute();
    await until(() => loads("/website") === 2);
  });
});
