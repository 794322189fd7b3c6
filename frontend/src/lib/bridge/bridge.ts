import { useEffect, useState } from "react";
import { bridgeErrorText } from "@/lib/error-text";

/** Paths under which the desktop window serves its two page scripts, in loading order. */
export const bridgeScriptPaths = [
  "/hushgate-bridge/qwebchannel.js",
  "/hushgate-bridge/runtime.js",
] as const;

export interface BlockedWebsite {
  domain: string;
  startTime: string;
  endTime: string;
}

export interface BlockedSoftware {
  processName: string;
  startTime: string;
  endTime: string;
}

export interface InstalledSoftware {
  name: string;
  processName: string;
  iconBase64: string;
}

/**
 * The bound application object as the runtime script exposes it: one Promise-returning function
 * per bound method, rejecting with the backend's message.
 */
export interface BoundApp {
  BlockWebsite?: (...args: unknown[]) => Promise<unknown>;
  SyncBlockedWebsites?: (websites: BlockedWebsite[]) => Promise<unknown>;
  SyncBlockedSoftware?: (software: BlockedSoftware[]) => Promise<unknown>;
  ListInstalledSoftware?: () => Promise<InstalledSoftware[] | null>;
  [method: string]: unknown;
}

declare global {
  interface Window {
    App?: BoundApp;
    hushgateRuntime?: { openURL?: (url: string) => unknown };
    hushgateRuntimeLoading?: boolean;
  }
}

export function isBridgePresent(): boolean {
  return typeof window !== "undefined" && typeof window.App?.BlockWebsite === "function";
}

/** The bound object, or an error when the page runs without the desktop window. */
export function boundApp(): BoundApp {
  if (!isBridgePresent()) throw new Error("The desktop bridge is not available.");
  return window.App as BoundApp;
}

/** Runs a bridge call, turning its failure into an error that carries `bridgeErrorText`. */
export async function callBridge<T>(call: (app: BoundApp) => Promise<T>): Promise<T> {
  try {
    return await call(boundApp());
  } catch (error) {
    throw new Error(bridgeErrorText(error));
  }
}

export const bridgeWatchIntervalMs = 100;
export const bridgeWatchLimitMs = 10_000;

/**
 * Watches for the bridge on behalf of one view: calls `onReady` at once when it is present, else
 * looks every 100 ms and gives up after 10 s. Gives the function that stops watching.
 */
export function watchBridgeReady(onReady: () => void): () => void {
  if (isBridgePresent()) {
    onReady();
    return () => {};
  }
  const startedAt = Date.now();
  const timer = setInterval(() => {
    if (isBridgePresent()) {
      clearInterval(timer);
      onReady();
    } else if (Date.now() - startedAt >= bridgeWatchLimitMs) {
      clearInterval(timer);
    }
  }, bridgeWatchIntervalMs);
  return () => clearInterval(timer);
}

/**
 * The view's readiness flag: true once the bridge is found. A bridge that is already there when
 * the view is shown counts from the first render, so the view never loads its lists once without
 * the bridge just to load them again with it.
 */
export function useBridgeReady(): boolean {
  const [ready, setReady] = useState(isBridgePresent);
  useEffect(() => watchBridgeReady(() => setReady(true)), []);
  return ready;
}

/**
 * Shows an outside page in the system browser, or in a new tab outside the desktop window. The
 * window's runtime answers with a promise, so a refusal may come later as well as at once.
 */
export function openExternalUrl(url: string): void {
  const openInTab = () => void window.open(url, "_blank", "noopener,noreferrer");
  try {
    const openURL = window.hushgateRuntime?.openURL;
    if (typeof openURL !== "function") throw new Error("no desktop runtime");
    Promise.resolve(openURL(url)).catch(openInTab);
  } catch {
    openInTab();
  }
}

const scriptMark = "data-hushgate-bridge";

/**
 * Appends the desktop window's page scripts once, bridge first, so that they run in order. The
 * window runs them itself as the document is created, and then nothing is appended.
 */
export function BridgeScriptLoader() {
  useEffect(() => {
    if (window.hushgateRuntimeLoading) return;
    for (const path of bridgeScriptPaths) {
      const present = Array.from(document.head.querySelectorAll(`script[${scriptMark}]`)).some(
        (element) => element.getAttribute(scriptMark) === path,
      );
      if (present) continue;
      const script = document.createElement("script");
      script.src = path;
      script.async = false;
      script.setAttribute(scriptMark, path);
      document.head.appendChild(script);
    }
  }, []);
  return null;
}
