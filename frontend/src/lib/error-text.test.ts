import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { apiClient } from "@/lib/block-lists/api-client";
import { pointClientsAt, startScriptedService } from "@/test/scripted-service";
import { bridgeErrorText, formatApiError, serviceMessage } from "./error-text";

describe("texts of failed service calls", () => {
  let service: Awaited<ReturnType<typeof startScriptedService>>;

  beforeAll(async () => {
    service = await startScriptedService({
      "GET /broken-text": { status: 400, body: { message: "websiteUrl is required" } },
      "GET /broken-empty": { status: 400, body: { message: "" } },
      "GET /broken-list": { status: 400, body: { message: ["a", "b"] } },
      "GET /broken-other": { status: 500, body: { message: { nested: true } } },
    });
  });
  afterAll(() => service.close());

  it("gives the service's message, else the client's own text, else the fallback", async () => {
    const failure = (path: string) =>
      apiClient.request("GET", path).catch((error: unknown) => error);
    vi.spyOn(console, "error").mockImplementation(() => {});
    pointClientsAt("http://127.0.0.1:9");
    const offline = await failure("/website");
    pointClientsAt(service.url);

    const cases: [unknown, string][] = [
      [await failure("/broken-text"), "websiteUrl is required"],
      [await failure("/broken-empty"), ""],
      [await failure("/broken-list"), "a, b"],
      [await failure("/broken-other"), "Request failed with status code 500"],
      [await failure("/missing"), "Request failed with status code 404"],
      [offline, "Network Error"],
      [new Error("plain"), "plain"],
      [{ message: "not from the client" }, "Could not load."],
      ["not an error", "Could not load."],
    ];
    for (const [error, text] of cases) expect(formatApiError(error, "Could not load.")).toBe(text);
  });

  it.each<[unknown, string | undefined]>([
    [{ message: "Invalid email or password." }, "Invalid email or password."],
    [{ message: ["email is required", 3] }, "email is required, 3"],
    [{ message: [] }, ""],
    [{ message: null }, undefined],
    [{}, undefined],
    ["message", undefined],
    [null, undefined],
  ])("reads the message of the body %j", (body, text) => {
    expect(serviceMessage(body)).toBe(text);
  });
});

describe("bridgeErrorText", () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;

  it.each<[string, unknown, string]>([
    ["a text as it is", "invalid start time", "invalid start time"],
    ["an error's message", new Error("save failed"), "save failed"],
    ["an object's non-empty message", { message: "refused" }, "refused"],
    ["an object with an empty message as JSON", { message: "" }, '{"message":""}'],
    ["a number as JSON", 42, "42"],
    ["null as JSON", null, "null"],
    ["something unprintable", cyclic, "Unknown error"],
    ["nothing at all", undefined, "Unknown error"],
  ])("gives %s", (_, error, text) => {
    expect(bridgeErrorText(error)).toBe(text);
  });
});
