import { type ChildProcess, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, openSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { TestProject } from "vitest/node";

// The built front end expects the account service at this address (its build-time default).
const serviceAddress = "127.0.0.1:8787";
const appAddress = "127.0.0.1:4173";
const frontend = resolve(__dirname, "..");
const serviceBinary =
  process.env.HUSHGATE_ACCOUNT_SERVICE ??
  resolve(frontend, "../build/account-service/hushgate-account-service");

declare module "vitest" {
  export interface ProvidedContext {
    appUrl: string;
    serviceUrl: string;
  }
}

/** Resolves once `url` answers at all, or fails after `limitMs`. */
async function waitUntilServing(url: string, child: ChildProcess, limitMs = 20_000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`${url}: the server exited (${child.exitCode})`);
    try {
      await fetch(url);
      return;
    } catch {
      if (Date.now() > deadline) throw new Error(`${url}: no answer after ${limitMs} ms`);
      await new Promise((done) => setTimeout(done, 100));
    }
  }
}

function stop(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null) return Promise.resolve();
  const exited = new Promise<void>((done) => child.once("exit", () => done()));
  child.kill("SIGTERM");
  return exited;
}

export default async function setup(project: TestProject) {
  const folder = mkdtempSync(join(tmpdir(), "hushgate-browser-"));
  // The service's access log goes beside the screenshots, for reading after a failure.
  const artifacts = join(
    process.env.HUSHGATE_ARTIFACTS ?? resolve(frontend, "../artifacts"),
    "browser",
  );
  mkdirSync(artifacts, { recursive: true });
  const log = openSync(join(artifacts, "account-service.log"), "w");
  const service = spawn(
    serviceBinary,
    // The page is served by the preview server, an origin the service allows only when asked.
    [
      "--listen",
      serviceAddress,
      "--db",
      join(folder, "accounts.db"),
      "--allow-origin",
      `http://${appAddress}`,
      // Every test signs up accounts of its own, all from this one address.
      "--sign-up-limit",
      "1000",
    ],
    { stdio: ["ignore", log, log] },
  );
  const preview = spawn(
    resolve(frontend, "node_modules/.bin/vite"),
    ["preview", "--host", "127.0.0.1", "--port", "4173", "--strictPort"],
    { cwd: frontend, stdio: ["ignore", "ignore", "inherit"] },
  );
  const teardown = async () => {
    await Promise.all([stop(service), stop(preview)]);
    rmSync(folder, { recursive: true, force: true });
  };
  try {
    await waitUntilServing(`http://${serviceAddress}/api/auth/get-session`, service);
    await waitUntilServing(`http://${appAddress}/`, preview);
  } catch (error) {
    await teardown();
    throw error;
  }
  project.provide("appUrl", `http://${appAddress}`);
  project.provide("serviceUrl", `http://${serviceAddress}`);
  return teardown;
}
