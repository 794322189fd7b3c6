import { useBridgeReady } from "@/lib/bridge/bridge";
import { useBlockedSoftware, useBlockedWebsites } from "./block-lists";

/**
 * Shown by the dashboard frame: keeps both lists loaded, and so handed to the backend, whenever
 * any dashboard screen is shown. Draws nothing.
 */
export function BlockListSyncKeeper() {
  const bridgeReady = useBridgeReady();
  useBlockedWebsites(bridgeReady);
  useBlockedSoftware(bridgeReady);
  return null;
}
