import { renderHook, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createElement, type ReactNode } from "react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { queryClient } from "@/lib/query-client";
import {
  accountServiceBinary,
  type RunningAccountService,
  startAccountService,
} from "@/test/account-service";
import {
  pointClientsAt,
  type ScriptedAnswer,
  type ScriptedRequest,
  startScriptedService,
} from "@/test/scripted-service";
import { bearerTokenKey, getBearerToken, setBearerToken } from "./bearer-token";
import {
  checkSession,
  signInWithEmail,
  signOutAndClear,
  updateName,
  updatePassword,
  useCurrentSession,
} from "./session";

const user = { name: "Ada", email: "ada@example.com" };

afterEach(() => {
  setBearerToken(null);
  queryClient.clear();
});

describe("session requests against fixed answers", () => {
  let script: Record<string, ScriptedAnswer> = {};
  let service: Awaited<ReturnType<typeof startScriptedService>>;
  const answerFrom = (key: string) => (_: ScriptedRequest) => script[key] ?? { status: 404 };

  beforeAll(async () => {
    service = await startScriptedService({
      "GET /api/auth/get-session": answerFrom("get-session"),
      "POST /api/auth/sign-in/email": answerFrom("sign-in"),
      "POST /api/auth/sign-out": answerFrom("sign-out"),
      "POST /api/auth/change-password": answerFrom("change-password"),
    });
    pointClientsAt(service.url);
  });
  afterAll(() => service.close());
  afterEach(() => {
    script = {};
    service.requests.length = 0;
  });

  it("sends the bearer header only while a token is held", async () => {
    script["get-session"] = { body: null };
    await checkSession();
    setBearerToken("t1");
    await checkSession();
    expect(service.requests.map((r) => r.headers.authorization)).toEqual([undefined, "Bearer t1"]);
  });

  it("takes a token from the set-auth-token header of any answer, errors included", async () => {
    script["get-session"] = { body: null, headers: { "set-auth-token": "from-ok" } };
    await checkSession();
    expect(getBearerToken()).toBe("from-ok");

    script["get-session"] = { status: 401, headers: { "set-auth-token": "from-error" } };
    expect(await checkSession()).toEqual({ user: null, error: { status: 401 } });
    expect(getBearerToken()).toBe("from-error");
  });

  it.each<{
    name: string;
    signIn: ScriptedAnswer;
    session: ScriptedAnswer;
    token?: string;
    result: unknown;
    stored: string;
  }>([
    {
      name: "an error with a message gives that message",
      signIn: { status: 401, body: { message: "Invalid email or password." } },
      session: { body: null },
      result: { ok: false, message: "Invalid email or password." },
      stored: "",
    },
    {
      name: "an error with a list of messages gives them joined",
      signIn: { status: 400, body: { message: ["email is required", "password is required"] } },
      session: { body: null },
      result: { ok: false, message: "email is required, password is required" },
      stored: "",
    },
    {
      name: "an error without a message gives the lower-case fallback",
      signIn: { status: 500 },
      session: { body: null },
      result: { ok: false, message: "sign-in failed." },
      stored: "",
    },
    {
      name: "an answer without a user is refused",
      signIn: { body: { token: "t" } },
      session: { body: null },
      result: { ok: false, message: "No user returned from the auth server." },
      stored: "",
    },
    {
      name: "the body's token wins over the header's",
      signIn: { body: { user, token: "from-body" }, headers: { "set-auth-token": "from-header" } },
      session: { body: { session: {}, user } },
      result: { ok: true },
      stored: "from-body",
    },
    {
      name: "a held token is enough when the session check finds nobody",
      signIn: { body: { user }, headers: { "set-auth-token": "from-header" } },
      session: { body: null },
      result: { ok: true },
      stored: "from-header",
    },
    {
      name: "without a session or a token the sign-in is not established",
      signIn: { body: { user } },
      session: { body: null },
      result: { ok: false, message: "Session could not be established. Please try again." },
      stored: "",
    },
  ])("sign-in: $name", async ({ signIn, session, result, stored }) => {
    script["sign-in"] = signIn;
    script["get-session"] = session;
    expect(await signInWithEmail("ada@example.com", "pw")).toEqual(result);
    expect(getBearerToken()).toBe(stored);
    expect(service.requests[0].body).toEqual({ email: "ada@example.com", password: "pw" });
  });

  it("sign-out clears the token even when the service answers with an error", async () => {
    setBearerToken("t");
    script["sign-out"] = { status: 500, body: { message: "boom" } };
    await signOutAndClear();
    expect(window.localStorage.getItem(bearerTokenKey)).toBeNull();
    expect(service.requests[0]).toMatchObject({ body: {}, headers: { authorization: "Bearer t" } });
  });

  it("a password change stores the new token it hands out", async () => {
    setBearerToken("old");
    script["change-password"] = { body: { token: "new" } };
    expect(await updatePassword("a", "b")).toBeNull();
    expect(getBearerToken()).toBe("new");
    expect(service.requests[0].body).toEqual({ currentPassword: "a", newPassword: "b" });
  });

  it("the live session is none on a 401 and needs both session and user", async () => {
    const wrapper = ({ children }: { children: ReactNode }) =>
      createElement(QueryClientProvider, { client: queryClient }, children);
    for (const answer of [{ status: 401 }, { body: { user } }, { body: null }]) {
      queryClient.clear();
      script["get-session"] = answer;
      const { result, unmount } = renderHook(() => useCurrentSession(), { wrapper });
      expect(result.current).toBeUndefined();
      await waitFor(() => expect(result.current).toBeNull());
      unmount();
    }
  });
});

describe("session requests without any answer", () => {
  beforeAll(() => pointClientsAt("http://127.0.0.1:9"));

  it("sign-in and sign-out fail with the transport's error and keep the token", async () => {
    setBearerToken("kept");
    await expect(signInWithEmail("a@b.c", "pw")).rejects.toThrow("Network Error");
    await expect(signOutAndClear()).rejects.toThrow("Network Error");
    expect(getBearerToken()).toBe("kept");
  });
});

describe.skipIf(!accountServiceBinary)("session with the local account service", () => {
  let service: RunningAccountService;
  const account = { name: "Grace", email: "grace@example.com", password: "a long pass phrase 42" };

  beforeAll(async () => {
    service = await startAccountService();
    pointClientsAt(service.url);
    const signUp = await fetch(`${service.url}/api/auth/sign-up/email`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(account),
    });
    expect(signUp.status).toBe(200);
  });
  afterAll(() => service?.stop());

  it("signs in, sees the user, changes the name and signs out", async () => {
    expect(await signInWithEmail(account.email, account.password)).toEqual({ ok: true });
    expect(getBearerToken()).not.toBe("");
    expect((await checkSession()).user).toMatchObject({ name: "Grace", email: account.email });

    expect(await updateName("Grace H.")).toBeNull();
    expect((await checkSession()).user?.name).toBe("Grace H.");

    await signOutAndClear();
    expect(getBearerToken()).toBe("");
    expect((await checkSession()).user).toBeNull();
  });

  it("gives the service's own text for a wrong password", async () => {
    const result = await signInWithEmail(account.email, "not the password");
    expect(result).toEqual({ ok: false, message: "Invalid email or password." });
  });

  it("works for the life of the page while local storage throws on every access", async () => {
    const refuse = () => {
      throw new DOMException("denied", "SecurityError");
    };
    for (const method of ["getItem", "setItem", "removeItem"] as const) {
      vi.spyOn(Storage.prototype, method).mockImplementation(refuse);
    }
    expect(await signInWithEmail(account.email, account.password)).toEqual({ ok: true });
    expect((await checkSession()).user?.email).toBe(account.email);
    await signOutAndClear();
    expect((await checkSession()).user).toBeNull();
  });
});
