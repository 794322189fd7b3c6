/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_ACCOUNT_SERVICE_URL?: string;
  readonly VITE_WEB_PAGE_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
