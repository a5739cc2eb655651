// The words of a printed PDF and their places, read with pdftotext -bbox
// (poppler-utils), for the browser tests that print a screen.

import { execFileSync, spawnSync } from "node:child_process";

export const hasPdfToText = spawnSync("pdftotext", ["-v"]).status === 0;

export interface Word {
  text: string;
  xMin: number;
  xMax: number;
  yMin: number;
  yMax: number;
}
export interface PdfPage {
  width: number;
  height: number;
  words: Word[];
}

/** Every page of a PDF: its size and its words with their boxes, in points. */
export function pdfPages(path: string): PdfPage[] {
  const html = execFileSync("pdftotext", ["-bbox", path, "-"]).toString();
  const unescape = (t: string) => t.replaceAll("&amp;", "&").replaceAll("&lt;", "<").replaceAll("&gt;", ">").replaceAll("&quot;", '"');
  return [...html.matchAll(/<page width="([\d.]+)" height="([\d.]+)">([\s\S]*?)<\/page>/g)].map((p) => ({
    width: Number(p[1]),
    height: Number(p[2]),
    words: [...p[3].matchAll(/<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)<\/word>/g)].map((m) => ({
      text: unescape(m[5]),
      xMin: Number(m[1]),
      yMin: Number(m[2]),
      xMax: Number(m[3]),
      yMax: Number(m[4]),
    })),
  }));
}

/** The words of a page that lie wholly or partly outside it. */
export const wordsOffPage = (p: PdfPage) => p.words.filter((w) => w.xMin < 0 || w.xMax > p.width || w.yMin < 0 || w.yMax > p.height);
