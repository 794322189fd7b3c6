import { blockStatus, distanceInWords } from "./block-status";

// A local date and time on an ordinary day; "HH:MM" or "HH:MM:SS".
function at(time: string, day = 10): Date {
  const [hours, minutes, seconds = 0] = time.split(":").map(Number);
  return new Date(2026, 5, day, hours, minutes, seconds);
}

describe("blockStatus", () => {
  it.each([
    // window        now          active  status
    ["09:00", "17:00", "08:00", false, "Starts in 1 hour"],
    ["09:00", "17:00", "09:00", true, "Ends in 8 hours"],
    ["09:00", "17:00", "12:00", true, "Ends in 5 hours"],
    ["09:00", "17:00", "16:59:30", true, "Ends in 30 seconds"],
    ["09:00", "17:00", "17:00", false, "Starts in 16 hours"],
    ["09:00", "17:00", "23:30", false, "Starts in 10 hours"],
    ["22:00", "06:00", "23:00", true, "Ends in 7 hours"],
    ["22:00", "06:00", "03:00", true, "Ends in 3 hours"],
    ["22:00", "06:00", "06:00", false, "Starts in 16 hours"],
    ["22:00", "06:00", "12:00", false, "Starts in 10 hours"],
    // An end equal to the start runs around the clock and ends at the next occurrence.
    ["10:00", "10:00", "10:00", true, "Ends in 1 day"],
    ["10:00", "10:00", "09:30", true, "Ends in 30 minutes"],
  ])("%s–%s at %s", (start, end, now, active, text) => {
    expect(blockStatus(start, end, at(now))).toEqual({
      requiresUnblockConfirmation: active,
      statusText: text,
    });
  });

  it("counts into the next month across its last midnight", () => {
    const now = new Date(2026, 5, 30, 23, 0);
    expect(blockStatus("22:00", "06:00", now).statusText).toBe("Ends in 7 hours");
    expect(blockStatus("08:00", "09:00", now).statusText).toBe("Starts in 9 hours");
  });

  it.each([
    ["", "17:00"],
    ["09:00", ""],
    ["9:00", "17:00"],
    ["24:00", "06:00"],
    ["09:60", "17:00"],
    ["09:00", "17:00 "],
    ["09.00", "17:00"],
  ])("has no status for the window %j–%j", (start, end) => {
    expect(blockStatus(start, end, at("12:00"))).toEqual({
      requiresUnblockConfirmation: false,
      statusText: null,
    });
  });
});

describe("distanceInWords", () => {
  const from = at("00:00");
  const after = (seconds: number) => new Date(from.getTime() + seconds * 1000);

  it.each([
    [1, "1 second"],
    [30, "30 seconds"],
    [60, "1 minute"],
    [89, "1 minute"],
    [90, "2 minutes"], // halves go up
    [59 * 60 + 40, "60 minutes"],
    [60 * 60, "1 hour"],
    [90 * 60, "2 hours"],
    [23 * 3600 + 59 * 60, "24 hours"],
    [24 * 3600, "1 day"],
    [36 * 3600, "2 days"],
  ])("%i s reads %j", (seconds, words) => {
    expect(distanceInWords(from, after(seconds))).toBe(words);
    expect(distanceInWords(after(seconds), from)).toBe(words);
  });
});
