// Fails when the built page uses something the desktop window's engine (Chromium 102) lacks.
// Vite lowers syntax to chrome102, but not CSS functions or selectors, nor library calls to
// newer built-ins; this catches those before they turn into a blank or broken window.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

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

// Declarations Chromium 102 drops without a word, so the screen silently looks different. They
// pass only inside an @supports block, where the rules outside it are the fallback.
const ignoredDeclarations = [
  [/(?:^|[{;\s])text-wrap(?:-style|-mode)?\s*:/, "text-wrap (Chrome 114)"],
  [/(?:^|[{;\s])field-sizing\s*:/, "field-sizing (Chrome 123)"],
  [/(?:^|[{;\s])(?:translate|rotate|scale)\s*:/, "individual transform properties (Chrome 104)"],
  [/(?:^|[{;\s])transition-behavior\s*:/, "transition-behavior (Chrome 117)"],
  [/(?:^|[{;\s])interpolate-size\s*:/, "interpolate-size (Chrome 129)"],
  [/@starting-style/, "@starting-style (Chrome 117)"],
];

/** The CSS text without its @supports blocks (each with its nested braces). */
function outsideSupports(css) {
  let kept = "";
  let at = 0;
  for (;;) {
    const start = css.indexOf("@supports", at);
    if (start < 0) return kept + css.slice(at);
    kept += css.slice(at, start);
    const open = css.indexOf("{", start);
    if (open < 0) return kept;
    let depth = 0;
    let end = open;
    for (; end < css.length; end++) {
      if (css[end] === "{") depth++;
      else if (css[end] === "}" && --depth === 0) break;
    }
    at = end + 1;
  }
}

/** What one built file uses that Chromium 102 lacks or ignores, as texts for the reader. */
export function engineProblems(fileName, text) {
  const kind = fileName.slice(fileName.lastIndexOf("."));
  const problems = (forbidden[kind] ?? [])
    .filter(([pattern]) => pattern.test(text))
    .map(([, what]) => what);
  if (kind === ".css") {
    const unguarded = outsideSupports(text);
    for (const [pattern, what] of ignoredDeclarations) {
      if (pattern.test(unguarded)) problems.push(`${what}, ignored there: give it a fallback`);
    }
  }
  return problems.map((what) => `${fileName}: ${what}`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const assets = fileURLToPath(new URL("../dist/assets/", import.meta.url));
  const problems = readdirSync(assets).flatMap((file) =>
    engineProblems(file, readFileSync(join(assets, file), "utf8")),
  );
  if (problems.length > 0) {
    console.error(`The build uses what Chromium 102 lacks:\n  ${problems.join("\n  ")}`);
    process.exit(1);
  }
  console.log("check-engine: the build runs on Chromium 102");
}
