import { copyFileSync } from "node:fs";
import { fileURLToPath, URL } from "node:url";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

const outDir = fileURLToPath(new URL("./dist", import.meta.url));

/** The screen every start opens on (the router sends "/" there). */
const firstScreen = "/src/features/login/login-screen.tsx";

/**
 * The shell document: module-preload hints for the entry script and for the first screen with
 * the chunks it imports, so that screen is fetched and parsed alongside the entry instead of after
 * it has run; and the same document a second time as _shell.html.
 */
function shellDocument(): Plugin {
  return {
    name: "hushgate-shell-document",
    apply: "build",
    transformIndexHtml(_html, context) {
      const chunks = Object.values(context.bundle ?? {}).filter((item) => item.type === "chunk");
      const entry = chunks.find((chunk) => chunk.isEntry);
      if (!entry) return [];
      const screen = chunks.find((chunk) => chunk.facadeModuleId?.endsWith(firstScreen));
      if (!screen) throw new Error(`no chunk for the first screen ${firstScreen}`);
      const byFile = new Map(chunks.map((chunk) => [chunk.fileName, chunk]));
      const files = new Set([entry.fileName]);
      const pending = [screen.fileName];
      while (pending.length > 0) {
        const file = pending.pop() as string;
        if (files.has(file)) continue;
        files.add(file);
        pending.push(...(byFile.get(file)?.imports ?? []));
      }
      return [...files].map((file) => ({
        tag: "link",
        attrs: { rel: "modulepreload", crossorigin: true, href: `/${file}` },
        injectTo: "head",
      }));
    },
    closeBundle() {
      copyFileSync(`${outDir}/index.html`, `${outDir}/_shell.html`);
    },
  };
}

// The desktop window runs Qt WebEngine 6.4, which is Chromium 102: everything we ship must run
// there, so syntax is lowered to that engine and nothing newer is assumed.
export default defineConfig({
  plugins: [react(), shellDocument()],
  resolve: {
    alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) },
  },
  build: {
    target: "chrome102",
    cssTarget: "chrome102",
    outDir,
    emptyOutDir: true,
  },
  server: { port: 5173, strictPort: true },
  test: {
    environment: "jsdom",
    // The page's origin in tests is the dev server's, which the account service accepts.
    environmentOptions: { jsdom: { url: "http://localhost:5173/" } },
    globals: true,
    setupFiles: ["./src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}", "scripts/*.test.mjs"],
    restoreMocks: true,
    // Tests talk to real servers on loopback and load the screens' modules on first use; on a
    // busy two-core machine that takes longer than the default 5 s.
    testTimeout: 20_000,
    hookTimeout: 20_000,
  },
});
