import { defineConfig } from "vitest/config";
import { SummaryReporter } from "./summary-reporter";

// Browser tests: Debian's Chromium driven by playwright-core against the built front end and a
// real account service. One file at a time; a test drives a whole browser.
export default defineConfig({
  test: {
    root: __dirname,
    include: ["**/*.e2e.ts"],
    environment: "node",
    globalSetup: ["./global-setup.ts"],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    reporters: ["default", new SummaryReporter()],
  },
});
