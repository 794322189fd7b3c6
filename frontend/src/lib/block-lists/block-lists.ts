import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  type BoundApp,
  type InstalledSoftware,
  callBridge,
  isBridgePresent,
} from "@/lib/bridge/bridge";
import { getBearerToken } from "@/lib/session/bearer-token";
import { apiClient } from "./api-client";

/** The service's id; opaque to us and put into paths exactly as received. */
export type BlockId = string | number;

/** One blocked entry as the backend takes it: what is blocked, under `Name`, and its window. */
export type BlockedEntry<Name extends string> = Record<Name, string> & {
  startTime: string;
  endTime: string;
};

/** One blocked entry as the page keeps it: the backend's form with the service's id. */
export type Block<Name extends string> = BlockedEntry<Name> & { id: BlockId };

/** How one kind of block list is reached at the service, keyed in the cache and synced. */
export interface BlockKind<Name extends string> {
  /** The service's path for the list; an entry is the path, "/" and its id. */
  path: string;
  /** The field that names what is blocked, at the service and in the page. */
  serviceField: string;
  field: Name;
  /** Addresses both readiness variants of the list's cache entry. */
  prefix: readonly [string, "blocked"];
  /** Hands the whole list to the backend, which replaces what it enforces with it. */
  sync(app: BoundApp, entries: BlockedEntry<Name>[]): Promise<unknown>;
}

/** The two kinds of list, one row each. */
export const blockKinds: {
  website: BlockKind<"domain">;
  software: BlockKind<"processName">;
} = {
  website: {
    path: "/website",
    serviceField: "websiteUrl",
    field: "domain",
    prefix: ["website-block", "blocked"],
    sync: (app, entries) => app.SyncBlockedWebsites!(entries),
  },
  software: {
    path: "/software",
    serviceField: "softwareProcessName",
    field: "processName",
    prefix: ["software-block", "blocked"],
    sync: (app, entries) => app.SyncBlockedSoftware!(entries),
  },
};

export type SoftwareBlock = Block<"processName">;

export const installedSoftwareKey = ["software-block", "installed"] as const;

/**
 * A list's cache key carries the view's bridge readiness, so that the list loads again, and this
 * time reaches the backend, once the bridge turns up.
 */
export function blocksKey<Name extends string>(kind: BlockKind<Name>, bridgeReady: boolean) {
  return [...kind.prefix, bridgeReady] as const;
}

/** Hands a whole list to the backend (ids dropped); an empty list ends every block of the kind. */
export async function syncToBackend<Name extends string>(
  kind: BlockKind<Name>,
  blocks: Block<Name>[],
): Promise<void> {
  if (!isBridgePresent()) return;
  const entries = blocks.map(
    (block) =>
      ({
        [kind.field]: block[kind.field],
        startTime: block.startTime,
        endTime: block.endTime,
      }) as BlockedEntry<Name>,
  );
  await callBridge((app) => kind.sync(app, entries));
}

/**
 * The last list each load of a kind gave, with the service's tag for it, kept apart for loads that
 * sync and loads that do not. A load sends the tag, and while the list is unchanged the service
 * answers 304 without it: the kept list is given again and nothing reaches the backend. A syncing
 * load keeps a tag only once the backend took the list, so a list it refused or never saw is
 * handed over again at the next load.
 */
const lastLoaded = new Map<string, { tag: string; blocks: Block<string>[] }>();

/** The kind's list in the service's order; with `syncToBackend` a changed list is handed over. */
export async function loadBlocks<Name extends string>(
  kind: BlockKind<Name>,
  { syncToBackend: sync }: { syncToBackend: boolean },
): Promise<Block<Name>[]> {
  const variant = `${kind.path} ${sync}`;
  const last = lastLoaded.get(variant);
  const response = await apiClient.request<Record<string, string>[]>("GET", kind.path, {
    headers: last ? { "If-None-Match": last.tag } : {},
    accept: (status) => (status >= 200 && status < 300) || (!!last && status === 304),
  });
  if (last && response.status === 304) return last.blocks as Block<Name>[];
  lastLoaded.delete(variant);
  const blocks = response.data.map(
    (record) =>
      ({
        id: record.id,
        [kind.field]: record[kind.serviceField],
        startTime: record.startTime,
        endTime: record.endTime,
      }) as Block<Name>,
  );
  const handedOver = sync && isBridgePresent();
  if (sync) await syncToBackend(kind, blocks);
  const tag = response.headers.get("ETag");
  if (tag && handedOver === sync) {
    lastLoaded.set(variant, { tag, blocks });
  }
  return blocks;
}

export async function addBlock<Name extends string>(
  kind: BlockKind<Name>,
  name: string,
  startTime: string,
  endTime: string,
): Promise<unknown> {
  const { data } = await apiClient.request("POST", kind.path, {
    body: { [kind.serviceField]: name, startTime, endTime },
  });
  return data;
}

export async function removeBlock<Name extends string>(
  kind: BlockKind<Name>,
  id: BlockId,
): Promise<void> {
  await apiClient.request("DELETE", `${kind.path}/${id}`);
}

/** The programs installed on this computer, as the backend lists them. */
export async function loadInstalledSoftware(): Promise<InstalledSoftware[]> {
  if (!isBridgePresent()) {
    throw new Error(
      "The desktop bridge is unavailable: run the app through ./scripts/run (the Hushgate window), not the browser-only Vite dev server.",
    );
  }
  return (await callBridge((app) => app.ListInstalledSoftware!())) ?? [];
}

/** The kind's list; loads only while a token is stored, and syncs when `bridgeReady`. */
export function useBlocks<Name extends string>(kind: BlockKind<Name>, bridgeReady: boolean) {
  return useQuery({
    queryKey: blocksKey(kind, bridgeReady),
    queryFn: () => loadBlocks(kind, { syncToBackend: bridgeReady }),
    enabled: getBearerToken() !== "",
  });
}

/** The installed-programs catalogue; idle until the bridge is ready. */
export function useInstalledSoftware(bridgeReady: boolean) {
  return useQuery({
    queryKey: installedSoftwareKey,
    queryFn: loadInstalledSoftware,
    enabled: bridgeReady,
  });
}

// After a change the list is loaded again, which is what hands it to the backend.
function useListChange<Args>(kind: BlockKind<string>, change: (args: Args) => Promise<unknown>) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: change,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: kind.prefix }),
  });
}

/** Adds a block: `mutateAsync({ name, startTime, endTime })`. */
export function useAddBlock(kind: BlockKind<string>) {
  return useListChange(kind, (args: { name: string; startTime: string; endTime: string }) =>
    addBlock(kind, args.name, args.startTime, args.endTime),
  );
}

/** Removes a block by its id: `mutateAsync(id)`. */
export function useRemoveBlock(kind: BlockKind<string>) {
  return useListChange(kind, (id: BlockId) => removeBlock(kind, id));
}
