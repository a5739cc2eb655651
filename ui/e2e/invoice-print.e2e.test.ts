// The bill screen printed on A4 (the page's own print, as "🖨 Print A4
// invoice" falls back to): every column of the line table, its heading and
// each line's tax and total, must lie on the page. An intra-state bill is the
// widest (CGST and SGST columns), with long names, a schedule chip and
// amounts of lakhs; one line and three lines. The PDF's words and their
// places are read with pdftotext.

import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  callOk,
  checkedShot,
  keepFailedPage,
  launchBrowser,
  OUTPUT_DIR,
  setUpStoreAndSignIn,
  startServe,
  type BrowserSession,
  type Server,
} from "./harness";
import { customer as seedCustomer, product as seedProduct } from "./reportsSeed";

const hasPdfToText = spawnSync("pdftotext", ["-v"]).status === 0;

interface Line {
  batch_no: string;
  cgst_amount: string;
  sgst_amount: string;
  line_total: string;
}
interface Bill {
  id: string;
  lines: Line[];
}
interface Word {
  text: string;
  xMin: number;
  xMax: number;
  yMin: number;
}

let server: Server;
let session: BrowserSession;
let page: Page;
const out = mkdtempSync(join(tmpdir(), "tamro-e2e-a4-"));
const bills: Record<string, Bill> = {};

/** Money as the invoice writes it: Indian grouping, two decimals. */
const rupees = (v: string) => new Intl.NumberFormat("en-IN", { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(Number(v));

/** The first page's width and words (in points) of a PDF. */
function pdfWords(path: string): { width: number; words: Word[] } {
  const html = execFileSync("pdftotext", ["-bbox", "-f", "1", "-l", "1", path, "-"]).toString();
  const width = Number(/<page width="([\d.]+)"/.exec(html)?.[1]);
  const unescape = (t: string) => t.replaceAll("&amp;", "&").replaceAll("&lt;", "<").replaceAll("&gt;", ">").replaceAll("&quot;", '"');
  const words = [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)<\/word>/g)].map((m) => ({
    text: unescape(m[4]),
    xMin: Number(m[1]),
    yMin: Number(m[2]),
    xMax: Number(m[3]),
  }));
  return { width, words };
}

describe.skipIf(!hasPdfToText)("the A4 invoice printed", () => {
  beforeAll(async () => {
    server = await startServe();
    session = await launchBrowser();
    page = session.page;
    page.setDefaultTimeout(8_000);
    await setUpStoreAndSignIn(server, page);
    const supplier = await callOk<{ id: string }>(server, "create_supplier", {
      input: {
        name: "Acme Distributors", gstin: null, state_code: "27", address: null, phone: null, email: null,
        drug_license_no: null, drug_license_expiry: null, opening_balance: null, payment_terms_days: null, notes: null,
      },
    });
    const made = [
      ["Amoxicillin and Potassium Clavulanate 625 mg Tablet", "G", "AMXCLV2409B", "1890.50", "2345.60"],
      ["Insulin Glargine 100 IU/ml Cartridge", null, "INSGL77421", "2950", "3620.75"],
      ["Paracetamol 500", null, "PCM24A", "12", "18.40"],
    ] as const;
    const ids: string[] = [];
    for (const [name, schedule, batch, rate, mrp] of made) {
      const p = await callOk<{ id: string }>(server, "create_product", seedProduct(name, { schedule, hsn_code: "30042019" }));
      ids.push(p.id);
      await callOk(server, "create_grn", {
        input: {
          supplier_id: supplier.id, supplier_invoice_no: `INV-${batch}`, supplier_invoice_date: "2026-01-05", ref_no: null,
          payment_terms_days: null, notes: null,
          lines: [{
            product_id: p.id, batch_no: batch, mfg_date: null, expiry_date: "2028-12-31", pack_qty: 500, free_qty_packs: null,
            pack_rate: rate, mrp, discount_pct: null, gst_rate: "12", po_line_id: null,
          }],
        },
      });
    }
    const buyer = await callOk<{ id: string }>(server, "create_customer", seedCustomer("Shree Ganesh Nursing Home", { phone: "9876543210" }));
    const bill = async (lines: [string, number, string | null][]) => {
      const b = await callOk<{ id: string }>(server, "create_bill", {
        input: {
          bill_date: null, customer_id: buyer.id, customer_name: null, customer_phone: null, doctor_id: null,
          prescription_no: null, prescription_date: null, patient_name: null, patient_address: null,
          payment_mode: "CREDIT", payment_received: "0", payment_ref: null, salesman_id: null, notes: null,
          lines: lines.map(([product_id, pack_qty, discount_pct]) => ({
            product_id, batch_id: null, pack_qty, pack_rate: null, discount_pct, gst_rate: null,
          })),
        },
      });
      return callOk<Bill>(server, "get_bill", { id: b.id });
    };
    bills["one line"] = await bill([[ids[0], 120, "2.5"]]);
    bills["three lines"] = await bill([[ids[0], 95, "2.5"], [ids[1], 140, null], [ids[2], 3, "10"]]);
  }, 60_000);

  afterEach(async (ctx) => keepFailedPage(page, "invoice-print", ctx.task.result?.state === "fail"));

  afterAll(async () => {
    await session?.close();
    await server?.stop();
    rmSync(out, { recursive: true, force: true });
  });

  it.each(["one line", "three lines"])("keeps every column on the page, for a bill of %s", async (which) => {
    const bill = bills[which];
    await page.goto(`${server.origin}/sales/${bill.id}`);
    await page.getByRole("article", { name: "Tax invoice" }).getByRole("cell", { name: bill.lines[0].batch_no }).waitFor();
    const pdf = join(out, `${which.replace(" ", "-")}.pdf`);
    await page.pdf({ path: pdf, format: "A4" });
    const { width, words } = pdfWords(pdf);
    expect(width).toBeGreaterThan(590);
    const onPage = (w: Word) => w.xMin >= 0 && w.xMax <= width;
    const rowOf = (anchor: Word) => words.filter((w) => Math.abs(w.yMin - anchor.yMin) < 4).sort((a, b) => a.xMin - b.xMin);

    // The heading row, found by its "ITEM", holds every column's heading, each on the page.
    const item = words.find((w) => w.text === "ITEM");
    expect(item, "the line table's heading").toBeDefined();
    const headings = rowOf(item!).map((w) => w.text);
    for (const h of ["#", "ITEM", "HSN", "BATCH", "EXP", "QTY", "MRP", "RATE", "DISC%", "TAXABLE", "GST%", "CGST", "SGST", "TOTAL"]) {
      expect(headings, `heading ${h}`).toContain(h);
      expect(rowOf(item!).filter((w) => w.text === h).every(onPage), `heading ${h} on the page`).toBe(true);
    }
    // Each line, found by its batch, ends in its CGST, SGST and total, on the page.
    for (const line of bill.lines) {
      const batch = words.find((w) => w.text === line.batch_no);
      expect(batch, `line of batch ${line.batch_no}`).toBeDefined();
      const row = rowOf(batch!);
      const last = row.slice(-3);
      expect(last.map((w) => w.text), `the end of the line of batch ${line.batch_no}`).toEqual([
        rupees(line.cgst_amount),
        rupees(line.sgst_amount),
        rupees(line.line_total),
      ]);
      expect(last.every(onPage), `the line of batch ${line.batch_no} on the page`).toBe(true);
    }
    // The printed page as a picture beside the screenshots, to be looked at.
    execFileSync("pdftoppm", ["-png", "-r", "80", "-f", "1", "-l", "1", "-singlefile", pdf, join(OUTPUT_DIR, `invoice-print-${which.replace(" ", "-")}-page`)]);
    await checkedShot(page, `invoice-print-${which.replace(" ", "-")}`);
  });
});
