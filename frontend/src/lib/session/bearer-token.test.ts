import { afterEach, describe, expect, it, vi } from "vitest";
import { bearerTokenKey, getBearerToken, setBearerToken } from "./bearer-token";

afterEach(() => setBearerToken(null));

describe("bearer token", () => {
  it("keeps the token in local storage and forgets it on none or empty", () => {
    expect(getBearerToken()).toBe("");
    setBearerToken("abc");
    expect(window.localStorage.getItem(bearerTokenKey)).toBe("abc");
    expect(getBearerToken()).toBe("abc");

    for (const cleared of [null, ""]) {
      setBearerToken("abc");
      setBearerToken(cleared);
      expect(window.localStorage.getItem(bearerTokenKey)).toBeNull();
      expect(getBearerToken()).toBe("");
    }
  });

  it("prefers a token stored by an earlier run over the copy in memory", () => {
    setBearerToken("mine");
    window.localStorage.setItem(bearerTokenKey, "earlier");
    expect(getBearerToken()).toBe("earlier");
  });

  it("lives in memory while local storage throws on every access", () => {
    const refuse = () => {
      throw new DOMException("denied", "SecurityError");
    };
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(refuse);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(refuse);
    vi.spyOn(Storage.prototype, "removeItem").mockImplementation(refuse);

    setBearerToken("in-memory");
    expect(getBearerToken()).toBe("in-memory");
    setBearerToken(null);
    expect(getBearerToken()).toBe("");
  });
});
