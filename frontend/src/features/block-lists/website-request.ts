import { z } from "zod";
import { blockRequestSchema } from "./daily-window";

// Labels of 1-63 letters, digits and inner hyphens, each followed by a full stop, then a
// top-level label of 2-63 letters. Bare names, IP addresses and numeric top levels fail.
const domainPattern = /^(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\.)+[A-Za-z]{2,63}$/;

export const websiteBlockRequestSchema = blockRequestSchema({
  websiteUrl: z
    .string()
    .trim()
    .min(1, "Website URL is required.")
    .max(253, "Website URL is too long.")
    .refine((url) => !url.includes("://"), "Provide a domain only, without protocol.")
    .regex(domainPattern, "Enter a valid domain (e.g. example.com)."),
});

/**
 * The host name a website input stands for: whatever the user typed (a bare domain or a whole
 * address) is read as a URL, and its lower-case ASCII host is kept without a trailing dot and
 * without one leading "www.". Throws with the message to show when nothing usable is left.
 */
export function hostNameFromInput(input: string): string {
  const text = input.trim().toLowerCase();
  if (text === "") throw new Error("Enter a website URL or domain");
  const address = text.includes("://") ? text : `https://${text}`;
  let host: string;
  try {
    host = new URL(address).hostname;
  } catch {
    throw new Error("Could not read a web address from input");
  }
  if (host.endsWith(".")) host = host.slice(0, -1);
  if (host === "") throw new Error("Could not read hostname from input");
  return host.startsWith("www.") ? host.slice("www.".length) : host;
}
