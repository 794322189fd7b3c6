import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  type BlockedSoftware,
  type BlockedWebsite,
  type InstalledSoftware,
  callBridge,
  isBridgePresent,
} from "@/lib/bridge/bridge";
import { getBearerToken } from "@/lib/session/bearer-token";
import { apiClient } from "./api-client";

/** The service's id; opaque to us and put into paths exactly as received. */
export type BlockId = string | number;

export interface WebsiteBlock {
  id: BlockId;
  domain: string;
  startTime: string;
  endTime: string;
}

export interface SoftwareBlock {
  id: BlockId;
  processName: string;
  startTime: string;
  endTime: string;
}

interface ServiceWebsite {
  id: BlockId;
  websiteUrl: string;
  startTime: string;
  endTime: string;
}

interface ServiceSoftware {
  id: BlockId;
  softwareProcessName: string;
  startTime: string;
  endTime: string;
}

// Each list's key carries the view's bridge readiness, so that the list loads again, and this
// time reaches the backend, once the bridge turns up. The two-part prefixes address both.
export const websiteBlocksPrefix = ["website-block", "blocked"] as const;
export const softwareBlocksPrefix = ["software-block", "blocked"] as const;
export const installedSoftwareKey = ["software-block", "installed"] as const;

export function websiteBlocksKey(bridgeReady: boolean) {
  return [...websiteBlocksPrefix, bridgeReady] as const;
}

export function softwareBlocksKey(bridgeReady: boolean) {
  return [...softwareBlocksPrefix, bridgeReady] as const;
}

/** Hands the whole website list to the backend; an empty list ends every website block. */
export async function syncWebsitesToBackend(blocks: WebsiteBlock[]): Promise<void> {
  if (!isBridgePresent()) return;
  const websites: BlockedWebsite[] = blocks.map(({ domain, startTime, endTime }) => ({
    domain,
    startTime,
    endTime,
  }));
  await callBridge((app) => app.SyncBlockedWebsites!(websites));
}

/** Hands the whole software list to the backend; an empty list ends every software block. */
export async function syncSoftwareToBackend(blocks: SoftwareBlock[]): Promise<void> {
  if (!isBridgePresent()) return;
  const software: BlockedSoftware[] = blocks.map(({ processName, startTime, endTime }) => ({
    processName,
    startTime,
    endTime,
  }));
  await callBridge((app) => app.SyncBlockedSoftware!(software));
}

export async function loadBlockedWebsites({
  syncToBackend,
}: {
  syncToBackend: boolean;
}): Promise<WebsiteBlock[]> {
  const { data } = await apiClient.get<ServiceWebsite[]>("/website");
  const blocks = data.map(({ id, websiteUrl, startTime, endTime }) => ({
    id,
    domain: websiteUrl,
    startTime,
    endTime,
  }));
  if (syncToBackend) await syncWebsitesToBackend(blocks);
  return blocks;
}

export async function loadBlockedSoftware({
  syncToBackend,
}: {
  syncToBackend: boolean;
}): Promise<SoftwareBlock[]> {
  const { data } = await apiClient.get<ServiceSoftware[]>("/software");
  const blocks = data.map(({ id, softwareProcessName, startTime, endTime }) => ({
    id,
    processName: softwareProcessName,
    startTime,
    endTime,
  }));
  if (syncToBackend) await syncSoftwareToBackend(blocks);
  return blocks;
}

export async function addWebsiteBlock(
  website: string,
  startTime: string,
  endTime: string,
): Promise<unknown> {
  const { data } = await apiClient.post("/website", { websiteUrl: website, startTime, endTime });
  return data;
}

export async function removeWebsiteBlock(id: BlockId): Promise<void> {
  await apiClient.delete(`/website/${id}`);
}

export async function addSoftwareBlock(
  processName: string,
  startTime: string,
  endTime: string,
): Promise<unknown> {
  const { data } = await apiClient.post("/software", {
    softwareProcessName: processName,
    startTime,
    endTime,
  });
  return data;
}

export async function removeSoftwareBlock(id: BlockId): Promise<void> {
  await apiClient.delete(`/software/${id}`);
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

/** The website list; loads only while a token is stored, and syncs when `bridgeReady`. */
export function useBlockedWebsites(bridgeReady: boolean) {
  return useQuery({
    queryKey: websiteBlocksKey(bridgeReady),
    queryFn: () => loadBlockedWebsites({ syncToBackend: bridgeReady }),
    enabled: getBearerToken() !== "",
  });
}

/** The software list; loads only while a token is stored, and syncs when `bridgeReady`. */
export function useBlockedSoftware(bridgeReady: boolean) {
  return useQuery({
    queryKey: softwareBlocksKey(bridgeReady),
    queryFn: () => loadBlockedSoftware({ syncToBackend: bridgeReady }),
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
function useListChange<TArgs>(
  change: (args: TArgs) => Promise<unknown>,
  prefix: readonly string[],
) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: change,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: prefix }),
  });
}

export function useAddWebsiteBlock() {
  return useListChange(
    (args: { website: string; startTime: string; endTime: string }) =>
      addWebsiteBlock(args.website, args.startTime, args.endTime),
    websiteBlocksPrefix,
  );
}

export function useRemoveWebsiteBlock() {
  return useListChange((id: BlockId) => removeWebsiteBlock(id), websiteBlocksPrefix);
}

export function useAddSoftwareBlock() {
  return useListChange(
    (args: { processName: string; startTime: string; endTime: string }) =>
      addSoftwareBlock(args.processName, args.startTime, args.endTime),
    softwareBlocksPrefix,
  );
}

export function useRemoveSoftwareBlock() {
  return useListChange((id: BlockId) => removeSoftwareBlock(id), softwareBlocksPrefix);
}
