// Build-time settings. Both default to the local account service, which also serves the
// product's web pages (/signup, /forgot-password).
const defaultServiceUrl = "http://127.0.0.1:8787";

function setting(value: string | undefined): string {
  const trimmed = (value ?? "").trim();
  return (trimmed === "" ? defaultServiceUrl : trimmed).replace(/\/+$/, "");
}

/** Base URL of the account service: session paths under /api/auth, block lists at its root. */
export const accountServiceUrl = setting(import.meta.env.VITE_ACCOUNT_SERVICE_URL);

/** Address of the product's web page, opened in the system browser. */
export const webPageUrl = setting(import.meta.env.VITE_WEB_PAGE_URL);
