export const bearerTokenKey = "hushgate.bearer_token";

// The only copy while local storage is missing or refuses access; empty when the page loads.
let inMemoryToken: string | null = null;

function pageStorage(): Storage | null {
  return typeof window === "undefined" ? null : window.localStorage;
}

/** The token to send, "" when none is held. */
export function getBearerToken(): string {
  if (typeof window === "undefined") return inMemoryToken ?? "";
  try {
    const stored = pageStorage()?.getItem(bearerTokenKey);
    if (stored) return stored;
  } catch {
    // Storage refused: fall through to the copy in memory.
  }
  return inMemoryToken ?? "";
}

/** Keeps a token (or forgets it when given null or ""). */
export function setBearerToken(token: string | null): void {
  inMemoryToken = token;
  if (typeof window === "undefined") return;
  try {
    const storage = pageStorage();
    if (token) storage?.setItem(bearerTokenKey, token);
    else storage?.removeItem(bearerTokenKey);
  } catch {
    // The copy in memory carries on for the life of the page.
  }
}
