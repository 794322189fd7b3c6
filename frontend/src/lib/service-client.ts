import { getBearerToken } from "@/lib/session/bearer-token";

/** One answer of the account service: status, body (parsed JSON, else the text) and headers. */
export interface ServiceAnswer<T> {
  status: number;
  data: T;
  headers: Headers;
}

/**
 * A request that failed: `answer` is the service's answer when it gave one outside the statuses
 * taken, and absent when no answer came. The message is the text a screen shows when the service
 * gave none of its own ("Request failed with status code 404", "Network Error").
 */
export class ServiceRequestError extends Error {
  constructor(
    message: string,
    readonly answer?: ServiceAnswer<unknown>,
  ) {
    super(message);
    this.name = "ServiceRequestError";
  }
}

export function isServiceRequestError(error: unknown): error is ServiceRequestError {
  return error instanceof ServiceRequestError;
}

export interface RequestOptions {
  /** Sent as JSON. */
  body?: unknown;
  headers?: Record<string, string>;
  /** Which statuses are answers rather than failures; 2xx unless given. */
  accept?: (status: number) => boolean;
}

/** A client for one part of the account service; every request carries the bearer token held. */
export interface ServiceClient {
  /** The address paths are appended to. */
  baseURL: string;
  /** Sees every answer, a failing one too, before the caller does. */
  onAnswer?: (answer: ServiceAnswer<unknown>) => void;
  request<T>(method: string, path: string, options?: RequestOptions): Promise<ServiceAnswer<T>>;
}

const isSuccess = (status: number) => status >= 200 && status < 300;

async function readBody(response: Response): Promise<unknown> {
  const text = await response.text();
  if (text === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export function createServiceClient(
  baseURL: string,
  { credentials = "same-origin" }: { credentials?: RequestCredentials } = {},
): ServiceClient {
  const client: ServiceClient = {
    baseURL,
    async request<T>(method: string, path: string, options: RequestOptions = {}) {
      const headers: Record<string, string> = { ...options.headers };
      if (options.body !== undefined) headers["Content-Type"] = "application/json";
      const token = getBearerToken();
      if (token !== "") headers.Authorization = `Bearer ${token}`;
      let answer: ServiceAnswer<T>;
      try {
        const response = await fetch(`${client.baseURL}${path}`, {
          method,
          headers,
          credentials,
          body: options.body === undefined ? undefined : JSON.stringify(options.body),
        });
        answer = {
          status: response.status,
          data: (await readBody(response)) as T,
          headers: response.headers,
        };
      } catch {
        throw new ServiceRequestError("Network Error");
      }
      client.onAnswer?.(answer);
      if (!(options.accept ?? isSuccess)(answer.status)) {
        throw new ServiceRequestError(`Request failed with status code ${answer.status}`, answer);
      }
      return answer;
    },
  };
  return client;
}
