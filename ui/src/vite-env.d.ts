/// <reference types="vite/client" />

/** The release version, from package.json at build time. */
declare const __APP_VERSION__: string;

/** The size of the built-in medicine list, to the nearest ten, at build time. */
declare const __CATALOG_ABOUT__: number;
