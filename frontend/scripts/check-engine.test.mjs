import { describe, expect, it } from "vitest";
import { engineProblems } from "./check-engine.mjs";

describe("engine check of the built files", () => {
  it.each([
    ["a declaration the engine ignores", ".t{text-wrap:balance}", ["text-wrap"]],
    ["the same after other declarations", ".t{color:red;text-wrap:pretty}", ["text-wrap"]],
    ["an individual transform", ".t{translate:1px}", ["individual transform"]],
    ["a function the engine lacks", ".t{color:color-mix(in srgb,red,blue)}", ["color-mix()"]],
    [
      "an ignored declaration outside @supports, next to a guarded one",
      "@supports (text-wrap:balance){.a{text-wrap:balance}}.b{text-wrap:balance}",
      ["text-wrap"],
    ],
  ])("flags %s", (_, css, expected) => {
    const problems = engineProblems("index.css", css);
    expect(problems).toHaveLength(expected.length);
    expected.forEach((what, i) => expect(problems[i]).toContain(what));
  });

  it.each([
    [
      "a guarded declaration with its fallback",
      ".t{max-width:32ch}@supports (text-wrap:balance){.t{max-width:none;text-wrap:balance}}",
    ],
    [
      "Tailwind's own transform variables",
      ".t{--tw-translate-x:1px;--tw-scale-x:1;transform:translate(var(--tw-translate-x))}",
    ],
    ["a name of ours that contains a property", ".text-wrap-note{color:red}"],
  ])("passes %s", (_, css) => {
    expect(engineProblems("index.css", css)).toEqual([]);
  });

  it("looks for newer built-ins only in scripts", () => {
    expect(engineProblems("index.js", "Promise.withResolvers()")).toHaveLength(1);
    expect(engineProblems("index.js", "a{text-wrap:balance}")).toEqual([]);
  });
});
