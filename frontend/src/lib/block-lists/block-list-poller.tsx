import { type QueryClient, useQueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { isBridgePresent } from "@/lib/bridge/bridge";
import { isServiceRequestError } from "@/lib/service-client";
import { getBearerToken } from "@/lib/session/bearer-token";
import { type BlockKind, blockKinds, blocksKey, loadBlocks } from "./block-lists";

export const listPollIntervalMs = 60_000;

// The token of the last load the service answered 401: signed out for this page until a new
// sign-in stores another.
let refusedToken: string | null = null;

/** One background load of a kind: the ordinary load, its failure shown nowhere. */
async function reload<Name extends string>(client: QueryClient, kind: BlockKind<Name>) {
  const token = getBearerToken();
  const bridgeReady = isBridgePresent();
  try {
    client.setQueryData(
      blocksKey(kind, bridgeReady),
      await loadBlocks(kind, { syncToBackend: bridgeReady }),
    );
  } catch (error) {
    if (isServiceRequestError(error) && error.answer?.status === 401) refusedToken = token;
  }
}

/**
 * Shown on every screen: while a token is stored, loads both lists again every minute, also while
 * the window is hidden, so that a change made on another computer is enforced here within a
 * minute. Each is the ordinary load, which hands a changed list to the backend and nothing when
 * the service answers that the list is unchanged. A failed load (the service unreachable, the
 * token refused) leaves no error line or notification; the next good load catches up. Draws
 * nothing.
 */
export function BlockListPoller() {
  const client = useQueryClient();
  useEffect(() => {
    const timer = setInterval(() => {
      const token = getBearerToken();
      if (token === "" || token === refusedToken) return;
      void reload(client, blockKinds.website);
      void reload(client, blockKinds.software);
    }, listPollIntervalMs);
    return () => clearInterval(timer);
  }, [client]);
  return null;
}
