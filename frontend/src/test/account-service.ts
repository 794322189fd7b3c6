import { type ChildProcess, execFileSync, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

/**
 * The local account service binary: HUSHGATE_ACCOUNT_SERVICE (the test stage sets it, and then it
 * must be there), else the main build's if it has been built, else null and those tests skip.
 */
export const accountServiceBinary: string | null = (() => {
  const required = process.env.HUSHGATE_ACCOUNT_SERVICE;
  if (required) {
    if (!existsSync(required)) throw new Error(`no account service at ${required}`);
    return required;
  }
  const built = join(__dirname, "../../../build/account-service/hushgate-account-service");
  return existsSync(built) ? built : null;
})();

export interface RunningAccountService {
  url: string;
  stop: () => Promise<void>;
}

/**
 * A fresh database in `folder`: a SQLite file, or, when HUSHGATE_TEST_POSTGRES holds the URL of a
 * PostgreSQL database (the account service's test stage sets it), a schema of its own there.
 */
function freshDatabase(folder: string): string {
  const postgres = process.env.HUSHGATE_TEST_POSTGRES;
  if (!postgres) return join(folder, "accounts.db");
  const schema = `test_${randomBytes(8).toString("hex")}`;
  execFileSync("psql", ["--quiet", "--no-psqlrc", postgres, "-c", `CREATE SCHEMA ${schema}`]);
  return `${postgres}${postgres.includes("?") ? "&" : "?"}options=-csearch_path%3D${schema}`;
}

/** Starts the real service on a free loopback port with a fresh database. */
export async function startAccountService(): Promise<RunningAccountService> {
  if (!accountServiceBinary) throw new Error("the account service has not been built");
  const folder = mkdtempSync(join(tmpdir(), "hushgate-frontend-"));
  const child: ChildProcess = spawn(
    accountServiceBinary,
    // The tests' page has the development server's origin, which the service allows only when
    // asked.
    [
      "--listen",
      "127.0.0.1:0",
      "--db",
      freshDatabase(folder),
      "--allow-origin",
      "http://localhost:5173",
    ],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  const errors: string[] = [];
  child.stderr?.on("data", (chunk: Buffer) => errors.push(chunk.toString()));

  const url = await new Promise<string>((done, fail) => {
    const timer = setTimeout(
      () => fail(new Error(`service did not start: ${errors.join("")}`)),
      10_000,
    );
    child.once("exit", (code) => {
      clearTimeout(timer);
      fail(new Error(`service exited with ${code}: ${errors.join("")}`));
    });
    createInterface({ input: child.stdout! }).on("line", (line) => {
      const found = /listening on (http:\/\/\S+)/.exec(line);
      if (found) {
        clearTimeout(timer);
        done(found[1]);
      }
    });
  });

  return {
    url,
    stop: async () => {
      if (child.exitCode === null) {
        const exited = new Promise((done) => child.once("exit", done));
        child.kill("SIGTERM");
        await exited;
      }
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
