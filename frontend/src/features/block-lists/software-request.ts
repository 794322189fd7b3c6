import { z } from "zod";
import { blockRequestSchema } from "./daily-window";
import type { SoftwareBlock } from "@/lib/block-lists/block-lists";
import type { InstalledSoftware } from "@/lib/bridge/bridge";

export const softwareBlockRequestSchema = blockRequestSchema({
  softwareProcessName: z
    .string()
    .trim()
    .min(1, "Process name is required.")
    .max(255, "Process name is too long.")
    .regex(
      /^[A-Za-z0-9_.-]+\.(exe|app|bat|cmd|msi)$/i,
      "Enter a valid process name (e.g. chrome.exe).",
    ),
});

/**
 * The process name to block for a picked program: its file name in lower case. A name without an
 * extension gets ".exe", the form the backend stores and matches process names in on every
 * platform.
 */
export function processNameFromSelection(selection: string): string {
  const text = selection.trim();
  if (text === "") throw new Error("Select a software to block");
  const fileName = text.slice(Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\")) + 1);
  const lower = fileName.toLowerCase();
  return lower.includes(".") ? lower : `${lower}.exe`;
}

/** The programs the picker offers: catalogue order, without those already blocked. */
export function pickerOptions(
  catalogue: InstalledSoftware[],
  blocked: SoftwareBlock[],
): InstalledSoftware[] {
  const taken = new Set(blocked.map((block) => block.processName));
  const seen = new Set<string>();
  return catalogue.filter(({ processName }) => {
    if (taken.has(processName) || seen.has(processName)) return false;
    seen.add(processName);
    return true;
  });
}
