// Where the account service is. Inside the desktop window the program hands the page its
// setting before any script runs (window.hushgateServiceUrl); elsewhere, as under the Vite dev
// server and in the browser tests, the build-time settings apply. Both default to the local
// account service, which also serves the product's web pages (/signup, /forgot-password).
const defaultServiceUrl = "http://127.0.0.1:8787";

declare global {
  interface Window {
    hushgateServiceUrl?: string;
  }
}

function setting(value: string | undefined): string {
  const trimmed = (value ?? "").trim();
  return (trimmed === "" ? defaultServiceUrl : trimmed).replace(/\/+$/, "");
}

const fromWindow = typeof window === "undefined" ? undefined : window.hushgateServiceUrl;

/** Base URL of the account service: session paths under /api/auth, block lists at its root. */
export const accountServiceUrl = setting(fromWindow ?? import.meta.env.VITE_ACCOUNT_SERVICE_URL);

/** Address of the product's web pages, opened in the system browser: the service's own. */
export const webPageUrl = setting(fromWindow ?? import.meta.env.VITE_WEB_PAGE_URL);
