import { firstBrokenRule } from "./daily-window";
import {
  pickerOptions,
  processNameFromSelection,
  softwareBlockRequestSchema,
} from "./software-request";

describe("process name from a selection", () => {
  it.each([
    ["chrome.exe", "chrome.exe"],
    ["  Chrome.EXE ", "chrome.exe"],
    ["C:\\Program Files\\Mozilla\\firefox.exe", "firefox.exe"],
    ["/usr/bin/firefox", "firefox.exe"],
    ["steam", "steam.exe"],
    ["setup.msi", "setup.msi"],
  ])("%j → %j", (selection, name) => {
    expect(processNameFromSelection(selection)).toBe(name);
  });

  it("needs a selection", () => {
    expect(() => processNameFromSelection("  ")).toThrow("Select a software to block");
  });
});

describe("software block request", () => {
  const check = (softwareProcessName: string) =>
    firstBrokenRule(softwareBlockRequestSchema, {
      softwareProcessName,
      startTime: "09:00",
      endTime: "17:00",
    });

  it.each([
    ["chrome.exe", null],
    ["My_App-2.0.EXE", null],
    ...["app", "bat", "cmd", "msi"].map((extension) => [`tool.${extension}`, null]),
    ["", "Process name is required."],
    [`${"a".repeat(252)}.exe`, "Process name is too long."], // 256 characters
    [`${"a".repeat(251)}.exe`, null], // 255
    ["bad name.exe", "Enter a valid process name (e.g. chrome.exe)."],
    ["tool.sh", "Enter a valid process name (e.g. chrome.exe)."],
    ["tool", "Enter a valid process name (e.g. chrome.exe)."],
    [".exe", "Enter a valid process name (e.g. chrome.exe)."],
    ["prögram.exe", "Enter a valid process name (e.g. chrome.exe)."],
  ])("%j → %j", (name, message) => {
    expect(check(name as string)).toBe(message);
  });
});

describe("picker options", () => {
  const program = (name: string, processName: string) => ({ name, processName, iconBase64: "" });
  const block = (processName: string) => ({
    id: 1,
    processName,
    startTime: "09:00",
    endTime: "17:00",
  });

  it("keeps catalogue order and leaves out what is blocked, by exact process name", () => {
    const catalogue = [
      program("Firefox", "firefox.exe"),
      program("Slack", "slack.exe"),
      program("Steam", "steam.exe"),
    ];
    expect(pickerOptions(catalogue, [block("slack.exe"), block("STEAM.EXE")])).toEqual([
      program("Firefox", "firefox.exe"),
      program("Steam", "steam.exe"),
    ]);
  });
});
