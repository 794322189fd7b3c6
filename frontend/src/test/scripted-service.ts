import { createServer, type IncomingHttpHeaders } from "node:http";
import type { AddressInfo } from "node:net";
import { apiClient } from "@/lib/block-lists/api-client";
import { sessionClient } from "@/lib/session/session";

export interface ScriptedRequest {
  method: string;
  path: string;
  headers: IncomingHttpHeaders;
  body: unknown;
}

export interface ScriptedAnswer {
  status?: number;
  body?: unknown;
  headers?: Record<string, string>;
}

type Script = Record<string, ScriptedAnswer | ((request: ScriptedRequest) => ScriptedAnswer)>;

/**
 * An HTTP server on loopback that gives fixed answers, keyed "METHOD /path", for the answers the
 * real account service never gives (a sign-in without a user, a token in header and body).
 * Requests without a script get a 404 with an empty body. Answers carry the CORS headers the
 * page needs.
 */
export async function startScriptedService(script: Script) {
  const requests: ScriptedRequest[] = [];
  const server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => {
      res.setHeader("Access-Control-Allow-Origin", req.headers.origin ?? "*");
      res.setHeader("Access-Control-Allow-Credentials", "true");
      res.setHeader("Access-Control-Expose-Headers", "set-auth-token, ETag");
      if (req.method === "OPTIONS") {
        res.setHeader("Access-Control-Allow-Methods", "GET, POST, DELETE");
        res.setHeader("Access-Control-Allow-Headers", "Authorization, Content-Type, If-None-Match");
        res.writeHead(204).end();
        return;
      }
      const text = Buffer.concat(chunks).toString();
      const request: ScriptedRequest = {
        method: req.method ?? "",
        path: req.url ?? "",
        headers: req.headers,
        body: text === "" ? undefined : JSON.parse(text),
      };
      requests.push(request);
      const entry = script[`${request.method} ${request.path}`];
      const answer = typeof entry === "function" ? entry(request) : (entry ?? { status: 404 });
      res.writeHead(answer.status ?? 200, {
        ...(answer.body === undefined ? {} : { "Content-Type": "application/json" }),
        ...answer.headers,
      });
      res.end(answer.body === undefined ? "" : JSON.stringify(answer.body));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return {
    url,
    requests,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

/** Points the page's two clients at another service for the rest of a test file. */
export function pointClientsAt(url: string): void {
  sessionClient.baseURL = `${url}/api/auth`;
  apiClient.baseURL = url;
}
