// Pieces the document screens share: the line table of an entry screen,
// its "Cancel" and save buttons, its total box, the facts row at the top of
// a document, the totals card, and the small cell style of the line tables.
// Each lives in the file of its kind; this one gathers them for the screens.

export { cell, headRow, plural, PO_TONE, showMoney, taxRows } from "./docKit";
export { AmountList, DocLinesCard, Facts, NotesCard, TotalsCard, useSupplier } from "./DocCards";
export { CancelLink, LinesCard, LineStartCells, RemoveLineCell, SaveBox, SaveButtons } from "./entryKit";
