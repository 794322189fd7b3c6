import type { Reporter, TestModule } from "vitest/node";

/** Ends the run with one plain line: "browser: N passed, N failed". */
export class SummaryReporter implements Reporter {
  onTestRunEnd(testModules: ReadonlyArray<TestModule>) {
    let passed = 0;
    let failed = 0;
    for (const module of testModules) {
      for (const test of module.children.allTests()) {
        const state = test.result().state;
        if (state === "passed") passed++;
        else if (state === "failed") failed++;
      }
      // A file that fails to load has no tests to count, and must not pass unnoticed.
      if (module.state() === "failed" && module.children.size === 0) failed++;
    }
    console.log(`browser: ${passed} passed, ${failed} failed`);
  }
}
