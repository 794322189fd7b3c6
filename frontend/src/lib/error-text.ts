import { isServiceRequestError } from "@/lib/service-client";

// The two rules that turn a failure into the text a screen shows: one for the account service's
// answers, one for the desktop bridge.

/**
 * The text an error body of the account service carries in `message`: the text itself, or a list
 * of texts joined by ", ". Nothing when the body has no such field.
 */
export function serviceMessage(body: unknown): string | undefined {
  if (!body || typeof body !== "object") return undefined;
  const { message } = body as { message?: unknown };
  if (typeof message === "string") return message;
  if (Array.isArray(message)) return message.map(String).join(", ");
  return undefined;
}

/**
 * Text for a failed service call: the service's `message`, else the error's own message
 * ("Request failed with status code 404", "Network Error"), else the caller's fallback.
 */
export function formatApiError(error: unknown, fallback: string): string {
  const message = isServiceRequestError(error) ? serviceMessage(error.answer?.data) : undefined;
  if (message !== undefined) return message;
  if (error instanceof Error) return error.message;
  return fallback;
}

/**
 * Text for a failed bridge call; the window rejects with the backend's own message, as a text.
 * Anything else is shown as JSON, so that nothing it carries is lost.
 */
export function bridgeErrorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object") {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  try {
    const json = JSON.stringify(error);
    if (json !== undefined) return json;
  } catch {
    // Cyclic or otherwise unprintable.
  }
  return "Unknown error";
}
