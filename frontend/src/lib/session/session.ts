import { useQuery } from "@tanstack/react-query";
import { accountServiceUrl } from "@/config";
import { serviceMessage } from "@/lib/error-text";
import { queryClient } from "@/lib/query-client";
import { createServiceClient, isServiceRequestError } from "@/lib/service-client";
import { getBearerToken, setBearerToken } from "./bearer-token";

export interface SessionUser {
  name: string;
  email: string;
  image?: string | null;
}

/** An error answered by the account service (any status outside 2xx). */
export interface SessionError {
  message?: string;
  status: number;
}

export type SignInResult = { ok: true } | { ok: false; message: string };

export const sessionClient = createServiceClient(`${accountServiceUrl}/api/auth`, {
  credentials: "include",
});

// Any answer may hand out a token in the "set-auth-token" header; it replaces the one held.
sessionClient.onAnswer = (answer) => {
  const token = answer.headers.get("set-auth-token");
  if (token) setBearerToken(token);
};

interface Answer<T> {
  data: T | null;
  error: SessionError | null;
}

/**
 * Runs one session request. Answers of the service, errors included, come back as values; only a
 * request that got no answer at all rejects, with the transport's error.
 */
async function ask<T>(method: "GET" | "POST", path: string, body?: unknown): Promise<Answer<T>> {
  try {
    const response = await sessionClient.request<T>(method, path, { body });
    return { data: response.data ?? null, error: null };
  } catch (error) {
    if (isServiceRequestError(error) && error.answer) {
      const message = serviceMessage(error.answer.data);
      return {
        data: null,
        error: { status: error.answer.status, ...(message ? { message } : {}) },
      };
    }
    throw error;
  }
}

interface SessionAnswer {
  session?: unknown;
  user?: SessionUser | null;
}

export const sessionQueryKey = ["session"] as const;

function refreshCurrentSession(): void {
  void queryClient.invalidateQueries({ queryKey: sessionQueryKey });
}

/** Asks the service who is signed in. Nothing is cached: every call asks. */
export async function checkSession(): Promise<{
  user: SessionUser | null;
  error: SessionError | null;
}> {
  const answer = await ask<SessionAnswer>("GET", "/get-session");
  return { user: answer.data?.user ?? null, error: answer.error };
}

export async function signInWithEmail(email: string, password: string): Promise<SignInResult> {
  const answer = await ask<{ user?: SessionUser | null; token?: string | null }>(
    "POST",
    "/sign-in/email",
    { email, password },
  );
  if (answer.error) return { ok: false, message: answer.error.message ?? "sign-in failed." };
  if (!answer.data?.user) return { ok: false, message: "No user returned from the auth server." };
  // The body's token wins over one taken from the header of the same answer.
  if (answer.data.token) setBearerToken(answer.data.token);

  refreshCurrentSession();
  const { user } = await checkSession();
  if (user || getBearerToken() !== "") return { ok: true };
  return { ok: false, message: "Session could not be established. Please try again." };
}

/**
 * Signs out at the service and forgets the token once any answer came. The block lists the
 * backend enforces are left alone: blocking goes on after sign-out.
 */
export async function signOutAndClear(): Promise<void> {
  await ask("POST", "/sign-out", {});
  setBearerToken(null);
  refreshCurrentSession();
}

async function change(path: string, body: unknown): Promise<Answer<{ token?: string | null }>> {
  const answer = await ask<{ token?: string | null }>("POST", path, body);
  if (!answer.error) refreshCurrentSession();
  return answer;
}

export async function updateName(name: string): Promise<SessionError | null> {
  return (await change("/update-user", { name })).error;
}

export async function updateEmail(newEmail: string): Promise<SessionError | null> {
  return (await change("/change-email", { newEmail })).error;
}

/** Changing the password may hand out a new token, which replaces the stored one. */
export async function updatePassword(
  currentPassword: string,
  newPassword: string,
): Promise<SessionError | null> {
  const answer = await change("/change-password", { currentPassword, newPassword });
  if (answer.data?.token) setBearerToken(answer.data.token);
  return answer.error;
}

async function loadCurrentSession(): Promise<SessionUser | null> {
  const answer = await ask<SessionAnswer>("GET", "/get-session");
  // A 401, like any other answer without both parts, means nobody is signed in.
  if (answer.error || !answer.data?.session || !answer.data.user) return null;
  return answer.data.user;
}

/**
 * The signed-in user as one live value for the page: undefined while the first answer is
 * pending, then the user or null. Becoming visible again or reconnecting refreshes it at most
 * once every few seconds.
 */
export function useCurrentSession(): SessionUser | null | undefined {
  const { data, isError } = useQuery({
    queryKey: sessionQueryKey,
    queryFn: loadCurrentSession,
    staleTime: 5_000,
  });
  if (data === undefined && isError) return null;
  return data;
}
