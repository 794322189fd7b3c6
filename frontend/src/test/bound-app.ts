import { vi } from "vitest";
import type {
  BlockedSoftware,
  BlockedWebsite,
  BoundApp,
  InstalledSoftware,
} from "@/lib/bridge/bridge";

interface Overrides {
  SyncBlockedWebsites?: (websites: BlockedWebsite[]) => Promise<unknown>;
  SyncBlockedSoftware?: (software: BlockedSoftware[]) => Promise<unknown>;
  ListInstalledSoftware?: () => Promise<InstalledSoftware[] | null>;
}

/**
 * Stands in for the desktop window's bound object, which exists only inside the Qt shell: each
 * method records its calls and resolves, unless a test gives it another behaviour.
 */
export function installBoundApp(overrides: Overrides = {}) {
  const app = {
    BlockWebsite: vi.fn(async () => undefined),
    SyncBlockedWebsites: vi.fn(overrides.SyncBlockedWebsites ?? (async () => undefined)),
    SyncBlockedSoftware: vi.fn(overrides.SyncBlockedSoftware ?? (async () => undefined)),
    ListInstalledSoftware: vi.fn(overrides.ListInstalledSoftware ?? (async () => [])),
  };
  window.App = app satisfies BoundApp;
  return app;
}

export function removeBoundApp(): void {
  delete window.App;
}
