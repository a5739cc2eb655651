// What the built-in medicine list holds, as the screens describe it. The list
// is generic names with composition and pack size; a full brand list comes
// from a CSV import or a catalogue download.

/** "about 490 common medicines", from the list's real size at build time. */
export const EMBEDDED_CATALOG_TEXT = `about ${__CATALOG_ABOUT__.toLocaleString("en-IN")} common medicines`;
