import { defaultDailyWindow, dailyWindowSchema, firstBrokenRule } from "./daily-window";
import { hostNameFromInput, websiteBlockRequestSchema } from "./website-request";

describe("hostNameFromInput", () => {
  it.each([
    ["example.com", "example.com"],
    ["  Example.COM  ", "example.com"],
    ["HTTPS://WWW.Example.com:8443/path/page?q=1#top", "example.com"],
    ["user:secret@news.example.org/a", "news.example.org"],
    ["example.com.", "example.com"],
    ["www.www.example.com", "www.example.com"],
    ["ftp://files.example.com/pub", "files.example.com"],
    ["münchen.de", "xn--mnchen-3ya.de"],
    ["localhost", "localhost"], // read fine; the request rules refuse it
    ["127.0.0.1:8080", "127.0.0.1"],
  ])("%j → %j", (input, host) => {
    expect(hostNameFromInput(input)).toBe(host);
  });

  it.each([
    ["", "Enter a website URL or domain"],
    ["   ", "Enter a website URL or domain"],
    [".", "Could not read hostname from input"],
    ["file:///etc/hosts", "Could not read hostname from input"],
    ["exa mple.com", "Could not read a web address from input"],
    ["https://%", "Could not read a web address from input"],
  ])("%j fails with %j", (input, message) => {
    expect(() => hostNameFromInput(input)).toThrow(message);
  });
});

describe("website block request", () => {
  const window = { startTime: "09:00", endTime: "17:00" };
  const check = (websiteUrl: string, times = window) =>
    firstBrokenRule(websiteBlockRequestSchema, { websiteUrl, ...times });

  it.each([
    ["example.com", null],
    ["a.b.c.example.co", null],
    ["xn--mnchen-3ya.de", null],
    [`${"a".repeat(63)}.com`, null],
    ["", "Website URL is required."],
    ["   ", "Website URL is required."],
    [`${"a.".repeat(126)}com`, "Website URL is too long."], // 255 characters
    ["http://example.com", "Provide a domain only, without protocol."],
    ["localhost", "Enter a valid domain (e.g. example.com)."],
    ["127.0.0.1", "Enter a valid domain (e.g. example.com)."],
    ["example.c0m", "Enter a valid domain (e.g. example.com)."],
    ["example.c", "Enter a valid domain (e.g. example.com)."],
    ["-example.com", "Enter a valid domain (e.g. example.com)."],
    ["example-.com", "Enter a valid domain (e.g. example.com)."],
    ["exa_mple.com", "Enter a valid domain (e.g. example.com)."],
    [`${"a".repeat(64)}.com`, "Enter a valid domain (e.g. example.com)."],
  ])("%j → %j", (url, message) => {
    expect(check(url)).toBe(message);
  });

  it("reports the host name's rule before the times'", () => {
    expect(check("", { startTime: "x", endTime: "x" })).toBe("Website URL is required.");
    expect(check("example.com", { startTime: "x", endTime: "10:00" })).toBe(
      "Enter a valid start time.",
    );
  });
});

describe("daily window", () => {
  it.each([
    [{ startTime: "09:00", endTime: "17:00" }, []],
    [{ startTime: "22:00", endTime: "06:00" }, []],
    [{ startTime: "00:00", endTime: "23:59" }, []],
    [{ startTime: "24:00", endTime: "06:00" }, ["Enter a valid start time."]],
    [
      { startTime: "9:00", endTime: "06:60" },
      ["Enter a valid start time.", "Enter a valid end time."],
    ],
    [{ startTime: "10:00", endTime: "10:00" }, ["End time must be different from start time."]],
  ])("%j", (window, messages) => {
    const issues = dailyWindowSchema.safeParse(window).error?.issues ?? [];
    expect(issues.map((issue) => issue.message)).toEqual(messages);
  });

  it.each([
    [new Date(2026, 5, 10, 9, 30, 45), { startTime: "09:30", endTime: "09:45" }],
    [new Date(2026, 5, 10, 23, 50), { startTime: "23:50", endTime: "00:05" }],
  ])("opens at %s with %j", (now, window) => {
    expect(defaultDailyWindow(now)).toEqual(window);
  });
});
