// Fails when the built page uses something the desktop window's engine (Chromium 102) lacks.
// Vite lowers syntax to chrome102, but not CSS functions or selectors, nor library calls to
// newer built-ins; this catches those before they turn into a blank or broken window.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const assets = new URL("../dist/assets/", import.meta.url).pathname;

const forbidden = {
  ".css": [
    [/color-mix\(/, "color-mix() (Chrome 111)"],
    [/oklch\(|oklab\(/, "oklch()/oklab() (Chrome 111)"],
    [/:has\(/, ":has() (Chrome 105)"],
    [/@container/, "container queries (Chrome 105)"],
    [/\{[^{}]*&[^{}]*\{/, "CSS nesting (Chrome 112)"],
    [/\b(?:dvh|svh|lvh)\b/, "dynamic viewport units (Chrome 108)"],
  ],
  // Only calls on the built-in objects themselves: a method name such as toSorted may belong to
  // a library's own class, so methods are left to the check in the real window.
  ".js": [
    [/Promise\.withResolvers/, "Promise.withResolvers (Chrome 119)"],
    [/(?:Object|Map)\.groupBy/, "Object/Map.groupBy (Chrome 117)"],
    [/Array\.fromAsync/, "Array.fromAsync (Chrome 121)"],
    [/Iterator\.from/, "iterator helpers (Chrome 122)"],
  ],
};

const problems = [];
for (const file of readdirSync(assets)) {
  const rules = forbidden[file.slice(file.lastIndexOf("."))];
  if (!rules) continue;
  const text = readFileSync(join(assets, file), "utf8");
  for (const [pattern, what] of rules) {
    if (pattern.test(text)) problems.push(`${file}: ${what}`);
  }
}

if (problems.length > 0) {
  console.error(`The build uses what Chromium 102 lacks:\n  ${problems.join("\n  ")}`);
  process.exit(1);
}
console.log("check-engine: the build runs on Chromium 102");
