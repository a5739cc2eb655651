import { commands } from "../../../api/client";
import { saveFileDialog } from "../../../lib/platform";
import { toast } from "sonner";

// Report pages save what they show as CSV (and the GST and Tally exports as
// JSON or XML) through the desktop's save dialog; where no dialog can be
// opened, through a browser download of the same text.

export type CsvCell = string | number | null | undefined;
export type CsvRows = CsvCell[][];

const NEEDS_QUOTES = /[",\n\r]/;

/**
 * One cell as CSV text: absent is empty, a number its plain text, a text
 * itself; a cell holding a comma, a double quote, a line feed or a carriage
 * return is quoted with inner quotes doubled (a bare carriage return would
 * split the row in most readers).
 */
export function csvCell(cell: CsvCell): string {
  const text = cell == null ? "" : typeof cell === "number" ? String(cell) : cell;
  return NEEDS_QUOTES.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

/** Rows joined by line feeds, cells by commas; no byte-order mark and no line feed after the last row. */
export function buildCsv(rows: CsvRows): string {
  return rows.map((row) => row.map(csvCell).join(",")).join("\n");
}

/** The text after a file name's last dot, or "csv" when there is none. */
export function fileExtension(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  const ext = dot >= 0 ? fileName.slice(dot + 1) : "";
  return ext === "" ? "csv" : ext;
}

/** How a save ended: written by the backend, handed to a browser download, cancelled, or refused by the backend. */
export type SaveOutcome = "saved" | "downloaded" | "cancelled" | "failed";

/** Whether the file went out (written, or handed to the browser). */
export const fileWentOut = (outcome: SaveOutcome) => outcome === "saved" || outcome === "downloaded";

/** Hands the text to the browser as a download named fileName. */
export function browserDownload(fileName: string, contents: string, mimeType: string): void {
  const url = URL.createObjectURL(new Blob([contents], { type: mimeType }));
  const a = document.createElement("a");
  a.href = url;
  a.download = fileName;
  a.style.display = "none";
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

/**
 * Asks where to save (suggesting fileName), writes the text there and says
 * "File saved"; a cancelled dialog does nothing. When the dialog cannot be
 * opened, the text goes out as a browser download instead. A write the
 * backend refuses (a folder that is not there, a full disk) has been told by
 * the command client, once: nothing is downloaded beside it, so the user
 * chooses again.
 */
export async function saveFileAs(
  fileName: string,
  contents: string,
  mimeType = "text/csv;charset=utf-8",
): Promise<SaveOutcome> {
  const ext = fileExtension(fileName);
  let path: string | null;
  try {
    path = await saveFileDialog({
      title: "Save file",
      defaultPath: fileName,
      filters: [{ name: ext.toUpperCase(), extensions: [ext] }],
    });
  } catch {
    browserDownload(fileName, contents, mimeType);
    return "downloaded";
  }
  if (!path) return "cancelled";
  try {
    const written = await commands.saveTextFile(path, contents);
    toast.success("File saved", { description: written });
    return "saved";
  } catch {
    return "failed";
  }
}

/** Builds the CSV text of the rows and saves it as fileName. */
export function downloadCsv(fileName: string, rows: CsvRows): Promise<SaveOutcome> {
  return saveFileAs(fileName, buildCsv(rows), "text/csv;charset=utf-8");
}

/** A range end as file names write it: the date, or the given word for an open end. */
export function fileDate(date: string | null | undefined, open: string): string {
  return date ?? open;
}

/**
 * A party's name as part of a file name: every run of characters other than
 * letters, digits, ".", "_" and "-" becomes one "-" ("A/B Traders" → "A-B-Traders"),
 * so a name can never reach into another folder.
 */
export function fileNamePart(name: string): string {
  return name.replace(/[^A-Za-z0-9._-]+/g, "-");
}
