import axios from "axios";

/**
 * Text for a failed service call: the service's `message` (a text, or a list joined by ", "),
 * else the error's own message ("Request failed with status code 404", "Network Error"), else
 * the caller's fallback.
 */
export function formatApiError(error: unknown, fallback: string): string {
  if (axios.isAxiosError(error)) {
    const body: unknown = error.response?.data;
    const message =
      body && typeof body === "object" ? (body as { message?: unknown }).message : undefined;
    if (typeof message === "string") return message;
    if (Array.isArray(message)) return message.map(String).join(", ");
  }
  if (error instanceof Error) return error.message;
  return fallback;
}
