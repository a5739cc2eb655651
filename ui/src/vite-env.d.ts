/// <reference types="vite/client" />

/** The release version, from package.json at build time. */
declare const __APP_VERSION__: string;
