import { useBridgeReady } from "@/lib/bridge/bridge";
import { blockKinds, useBlocks } from "./block-lists";

/**
 * Shown by the dashboard frame: keeps both lists loaded, and so handed to the backend, whenever
 * any dashboard screen is shown. Draws nothing.
 */
export function BlockListSyncKeeper() {
  const bridgeReady = useBridgeReady();
  useBlocks(blockKinds.website, bridgeReady);
  useBlocks(blockKinds.software, bridgeReady);
  return null;
}
