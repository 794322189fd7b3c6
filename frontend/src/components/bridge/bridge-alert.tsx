/** The port of the Vite dev server, where the page runs without the desktop window. */
export const devServerPort = "5173";

/** What to tell the person at the page when the bridge is missing, chosen by the page's port. */
export function bridgeMissingMessage(): string {
  if (typeof window === "undefined") return "No desktop bridge was found.";
  const port = window.location.port;
  if (port === devServerPort) {
    return (
      "The desktop bridge has not loaded: this page is running on the Vite dev server, outside " +
      "the Hushgate window, so nothing you change here is enforced on this computer. Run " +
      "./scripts/run to open the Hushgate window and use it instead; if it is already running, " +
      "reload this page."
    );
  }
  if (port !== "") {
    return (
      "No desktop bridge was found: this page is served outside the Hushgate window. Run " +
      "./scripts/run, keep its terminal open, and use the Hushgate window."
    );
  }
  return (
    "No desktop bridge was found. Quit Hushgate from its tray icon and start it again; when " +
    "developing, start it with ./scripts/run and keep its terminal open."
  );
}

/** "URL: " and the page's full address, or null when there is no page window. */
export function pageAddressLine(): string | null {
  if (typeof window === "undefined") return null;
  return `URL: ${window.location.href}`;
}

/** Tells, above a block list, that changes will not reach the backend while the bridge is missing. */
export function BridgeAlert({ bridgeReady }: { bridgeReady: boolean }) {
  if (bridgeReady) return null;
  const address = pageAddressLine();
  return (
    <div role="alert" className="flex flex-col gap-1">
      <p className="text-sm text-destructive">{bridgeMissingMessage()}</p>
      {address && <p className="font-mono text-xs text-muted-foreground">{address}</p>}
    </div>
  );
}
