import { toUnicode } from "punycode";

/**
 * A stored domain as the user reads it: international names in their own letters
 * ("bücher.example" rather than "xn--bcher-kva.example"). Only for showing; the stored and synced
 * value stays the ASCII form.
 */
export function displayDomain(domain: string): string {
  try {
    return toUnicode(domain);
  } catch {
    // A label that does not decode is shown as stored.
    return domain;
  }
}
