// The bill screen printed on A4 (the page's own print, as "🖨 Print A4
// invoice" falls back to): the whole invoice, on as many pages as its lines
// need. Every column of the line table, its heading and each line's tax and
// total lie on the page, the headings open every page, no line is split
// across pages, and the GST summary, the grand total and the amount in words
// follow the last line. Every page opens with the headings (a later page
// under the note of the bill it continues), and no page but the last holds a
// stray line or two. The bills: intra-state ones (the widest, CGST and
// SGST columns) of one and three lines with long names, a schedule chip and
// amounts of lakhs (up to ₹99,96,168.00 a line), and of 34 short lines;
// inter-state ones to a registered buyer, of 25 lines with long names and
// line totals of up to nearly a crore, and of 30 short lines, e-invoiced and
// with its e-way bill, whose panels print above the invoice on page 1 (the
// GST provider an HTTPS stub on 127.0.0.1). The PDF's words and their places
// are read with pdftotext.

import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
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
  signIn,
  startServe,
  TEST_STORE,
  type BrowserSession,
  type Server,
} from "./harness";
import { customer as seedCustomer, product as seedProduct } from "./reportsSeed";
import { hasPdfToText, pdfPages, wordsOffPage, type PdfPage, type Word } from "./pdf";
import { makeCerts, startHttpsStub, type StubRequest } from "./stubs";

interface Line {
  batch_no: string;
  product_name: string;
  cgst_amount: string;
  sgst_amount: string;
  igst_amount: string;
  line_total: string;
}
interface Bill {
  id: string;
  bill_no: string;
  is_inter_state: boolean;
  grand_total: string;
  lines: Line[];
}
let server: Server;
let session: BrowserSession;
let page: Page;
let gsp: Awaited<ReturnType<typeof startHttpsStub>>;
const out = mkdtempSync(join(tmpdir(), "tamro-e2e-a4-"));
const bills: Record<string, Bill> = {};

/** The GST provider's replies, as its sandbox gives them: an IRN with its signed QR code, an e-way bill. */
function provider(req: StubRequest) {
  switch (req.path.replace(/^\/api\//, "")) {
    case "Invoice/Generate":
      return {
        json: {
          Status: 1, ErrorDetails: null,
          Data: {
            AckNo: 112010036563310, AckDt: "2026-12-12 11:05:00", Irn: "a5c12dca80e743321740b001fd70953e8738d109865d28ba4013750f2046f229",
            SignedInvoice: "eyJhbGciOiJSUzI1NiJ9.inv", SignedQRCode: `eyJhbGciOiJSUzI1NiIsImtpZCI6IjE1MTNCODIxRUU0NkJEQjE2MTc3NUI5Mjk5NjgwMEQ0QzgzN0Q5RTgiLCJ0eXAiOiJKV1QifQ.${"eyJkYXRhIjoie1wiU2VsbGVyR3N0aW5cIjpcIjI3QUFQRlUwOTM5RjFaVlwifSJ9".repeat(4)}`,
            Status: "ACT",
          },
        },
      };
    case "EWayBill/GenerateEWayBill":
      return { json: { status: "1", data: { ewayBillNo: 351001234567, ewayBillDate: "12/12/2026 11:05:00 AM", validUpto: "13/12/2026 11:59:00 PM", alert: "" } } };
    default:
      return { status: 404, json: { message: "no such path" } };
  }
}

/** Money as the invoice writes it: Indian grouping, two decimals. */
const rupees = (v: string) => new Intl.NumberFormat("en-IN", { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(Number(v));

/** The words on the same printed line as `anchor`, left to right. */
const rowOf = (p: PdfPage, anchor: Word) => p.words.filter((w) => Math.abs(w.yMin - anchor.yMin) < 4).sort((a, b) => a.xMin - b.xMin);

/** Words in reading order: rows top down (a row's words' tops differ by their type), each left to right. */
function readingOrder(words: Word[]): Word[] {
  const rows: Word[][] = [];
  for (const w of [...words].sort((a, b) => a.yMin - b.yMin)) {
    const row = rows.at(-1);
    if (row && w.yMin - row[0].yMin < 4) row.push(w);
    else rows.push([w]);
  }
  return rows.flatMap((r) => r.sort((a, b) => a.xMin - b.xMin));
}

/**
 * How the lines lie on the pages: per page, how many lines it holds (found
 * by their batches) and the words printed above its column headings.
 */
function pagesOfLines(pages: PdfPage[], bill: Bill) {
  return pages.map((p) => {
    const batches = p.words.filter((w) => bill.lines.some((l) => l.batch_no === w.text));
    const headings = p.words.find((w) => w.text === "ITEM" && rowOf(p, w).some((v) => v.text === "TOTAL"));
    return {
      lines: batches.length,
      // Every line under the headings: the first row of lines comes after them.
      linesAboveHeadings: batches.filter((b) => !headings || b.yMin < headings.yMin).map((b) => b.text),
      above: headings ? readingOrder(p.words.filter((w) => w.yMax < headings.yMin - 1)) : [],
    };
  });
}

describe.skipIf(!hasPdfToText)("the A4 invoice printed", () => {
  beforeAll(async () => {
    const certs = makeCerts(out);
    gsp = await startHttpsStub(certs, provider);
    server = await startServe({ env: { TAMRO_TEST_CA_FILE: certs.ca } });
    session = await launchBrowser();
    page = session.page;
    page.setDefaultTimeout(8_000);
    // A store registered for GST, as one that e-invoices is.
    await callOk(server, "complete_setup", { input: { ...TEST_STORE, gstin: "27AAPFU0939F1ZV", address: "12 MG Road, Camp, Pune 411001" } });
    await page.goto(server.url);
    await signIn(page, TEST_STORE.admin_username, TEST_STORE.admin_password);
    const supplier = await callOk<{ id: string }>(server, "create_supplier", {
      input: {
        name: "Acme Distributors", gstin: null, state_code: "27", address: null, phone: null, email: null,
        drug_license_no: null, drug_license_expiry: null, opening_balance: null, payment_terms_days: null, notes: null,
      },
    });
    // Products in stock, one batch of 1000 packs each: [name, schedule, batch, purchase rate, MRP (the selling rate)].
    const stock = async (made: (readonly [string, string | null, string, string, string])[]) => {
      const ids: string[] = [];
      for (const [name, schedule] of made) {
        ids.push((await callOk<{ id: string }>(server, "create_product", seedProduct(name, { schedule, hsn_code: "30042019" }))).id);
      }
      await callOk(server, "create_grn", {
        input: {
          supplier_id: supplier.id, supplier_invoice_no: `INV-${made[0][2]}`, supplier_invoice_date: "2026-01-05", ref_no: null,
          payment_terms_days: null, notes: null,
          lines: made.map(([, , batch, rate, mrp], i) => ({
            product_id: ids[i], batch_no: batch, mfg_date: null, expiry_date: "2028-12-31", pack_qty: 1000, free_qty_packs: null,
            pack_rate: rate, mrp, discount_pct: null, gst_rate: "12", po_line_id: null,
          })),
        },
      });
      return ids;
    };
    const ids = await stock([
      ["Amoxicillin and Potassium Clavulanate 625 mg Tablet", "G", "AMXCLV2409B", "1890.50", "2345.60"],
      ["Insulin Glargine 100 IU/ml Cartridge", null, "INSGL77421", "2950", "3620.75"],
      ["Paracetamol 500", null, "PCM24A", "12", "18.40"],
    ]);
    const two = (n: number) => String(n).padStart(2, "0");
    // 34 short lines of ordinary amounts.
    const short = await stock(
      Array.from({ length: 34 }, (_, i) => [`Cetirizine 10 mg Tablet C${two(i + 1)}`, null, `CTZ${two(i + 1)}A`, `${12 + i}.50`, `${20 + i}.00`] as const),
    );
    // 25 long names, packs sold at up to ₹29,750.50: line totals up to ₹99,96,168.00.
    const dear = await stock(
      Array.from({ length: 25 }, (_, i) => [
        `Amoxicillin and Potassium Clavulanate 625 mg Dispersible Tablet AX${two(i + 1)}`,
        i % 4 === 0 ? "G" : null,
        `AXL24${two(i + 1)}B`,
        (23800 - i * 585).toFixed(2),
        (29750.5 - i * 731.25).toFixed(2),
      ] as const),
    );
    const buyer = await callOk<{ id: string }>(server, "create_customer", seedCustomer("Shree Ganesh Nursing Home", { phone: "9876543210" }));
    const away = await callOk<{ id: string }>(server, "create_customer", seedCustomer("Karnataka Care Pharmacy", {
      phone: "9845012345", address: "7 Residency Road, Bengaluru 560025", gstin: "29AABCK1234M1Z5", state_code: "29",
    }));
    const bill = async (customerId: string, lines: [string, number, string | null][]) => {
      const b = await callOk<{ id: string }>(server, "create_bill", {
        input: {
          bill_date: null, customer_id: customerId, customer_name: null, customer_phone: null, doctor_id: null,
          prescription_no: null, prescription_date: null, patient_name: null, patient_address: null,
          payment_mode: "CREDIT", payment_received: "0", payment_ref: null, salesman_id: null, notes: null,
          lines: lines.map(([product_id, pack_qty, discount_pct]) => ({
            product_id, batch_id: null, pack_qty, pack_rate: null, discount_pct, gst_rate: null,
          })),
        },
      });
      return callOk<Bill>(server, "get_bill", { id: b.id });
    };
    bills["1 line"] = await bill(buyer.id, [[ids[0], 120, "2.5"]]);
    bills["3 lines"] = await bill(buyer.id, [[ids[0], 95, "2.5"], [ids[1], 140, null], [dear[0], 300, null]]);
    bills["34 lines"] = await bill(buyer.id, short.map((id, i) => [id, 1 + (i % 7), i % 3 === 0 ? "5" : null]));
    bills["25 lines inter-state in lakhs"] = await bill(away.id, dear.map((id, i) => [id, 300 - i * 11, i % 5 === 1 ? "2.5" : null]));
    // 30 short lines to the registered buyer in another state, registered
    // with the GST system and sent on an e-way bill.
    const edocs = await bill(away.id, short.slice(0, 30).map((id, i) => [id, 1 + (i % 7), i % 3 === 0 ? "5" : null]));
    bills["30 lines inter-state e-invoiced with its e-way bill"] = edocs;
    await callOk(server, "einvoice_save_config", {
      input: {
        base_url: `${gsp.base}/api`, endpoint_generate: null, endpoint_cancel: null, access_token: "gsp-token",
        gstin: "27AAPFU0939F1ZV", sandbox: true, verified: false,
      },
    });
    await callOk(server, "einvoice_generate_irn", { billId: edocs.id });
    await callOk(server, "ewb_generate", {
      input: {
        bill_id: edocs.id, transport_mode: "1", vehicle_no: "KA01AB1234", vehicle_type: "R", transporter_id: null,
        transporter_name: "Shree Roadways", distance_km: 840,
      },
    });
    expect(bills["25 lines inter-state in lakhs"].is_inter_state).toBe(true);
    expect(bills["34 lines"].is_inter_state).toBe(false);
  }, 120_000);

  afterEach(async (ctx) => keepFailedPage(page, "invoice-print", ctx.task.result?.state === "fail"));

  afterAll(async () => {
    await session?.close();
    await server?.stop();
    await gsp?.close();
    rmSync(out, { recursive: true, force: true });
  });

  it.each([
    ["1 line", 1, []],
    ["3 lines", 1, []],
    ["34 lines", 2, []],
    ["25 lines inter-state in lakhs", 2, []],
    ["30 lines inter-state e-invoiced with its e-way bill", 2, ["IRN ✓", "EWB ✓"]],
  ] as const)("prints the whole invoice, every column on the page, for a bill of %s", async (which, leastPages, panels) => {
    const bill = bills[which];
    const inter = bill.is_inter_state;
    await page.goto(`${server.origin}/sales/${bill.id}`);
    const sheet = page.getByRole("article", { name: "Tax invoice" });
    await sheet.getByRole("cell", { name: bill.lines[0].batch_no }).waitFor();
    for (const chip of panels) await page.getByText(chip, { exact: true }).waitFor();
    const inWords = (await sheet.getByText(/^Amount in words:/).innerText()).replace(/^Amount in words:\s*/, "");
    const name = `invoice-print-${which.replaceAll(" ", "-")}`;
    const pdf = join(out, `${name}.pdf`);
    await page.pdf({ path: pdf, format: "A4" });
    // The printed pages as pictures beside the screenshots, to be looked at.
    mkdirSync(OUTPUT_DIR, { recursive: true });
    execFileSync("pdftoppm", ["-png", "-r", "80", pdf, join(OUTPUT_DIR, `${name}-page`)]);
    const pages = pdfPages(pdf);
    const found: string[] = [];
    console.log(`${which}: ${pages.length} page(s)`);

    for (const [n, p] of pages.entries()) {
      expect(p.width, "A4 width").toBeGreaterThan(590);
      expect(p.width, "A4 width").toBeLessThan(600);
      expect(wordsOffPage(p).map((w) => w.text), `words off page ${n + 1}`).toEqual([]);
    }

    // Each line, found by its batch, ends in its tax and total, on the page
    // that holds its whole name, under that page's column headings.
    const headings = ["#", "ITEM", "HSN", "BATCH", "EXP", "QTY", "MRP", "RATE", "DISC%", "TAXABLE", "GST%",
      ...(inter ? ["IGST"] : ["CGST", "SGST"]), "TOTAL"];
    let last = { page: -1, y: 0 };
    for (const line of bill.lines) {
      const at = pages.findIndex((p) => p.words.some((w) => w.text === line.batch_no));
      expect.soft(at, `the line of batch ${line.batch_no}`).toBeGreaterThanOrEqual(0);
      if (at < 0) continue;
      const p = pages[at];
      const batch = p.words.find((w) => w.text === line.batch_no)!;
      const row = rowOf(p, batch);
      const ending = inter
        ? [rupees(line.igst_amount), rupees(line.line_total)]
        : [rupees(line.cgst_amount), rupees(line.sgst_amount), rupees(line.line_total)];
      expect.soft(row.slice(-ending.length).map((w) => w.text), `the end of the line of batch ${line.batch_no}`).toEqual(ending);
      if (row.at(-1)!.text === ending.at(-1)) found.push(row.at(-1)!.text);
      const nameEnd = line.product_name.split(" ").at(-1)!;
      expect(p.words.some((w) => w.text === nameEnd && w.yMin >= batch.yMin - 4), `the name of ${line.batch_no} whole on its page`).toBe(true);
      const item = p.words.find((w) => w.text === "ITEM" && w.yMin < batch.yMin);
      expect(item, `column headings above the line of batch ${line.batch_no}`).toBeDefined();
      expect(rowOf(p, item!).map((w) => w.text), `the headings over batch ${line.batch_no}`).toEqual(expect.arrayContaining(headings));
      last = { page: at, y: batch.yMin };
    }
    console.log(`${which}: line totals found ${found.length} of ${bill.lines.length}: ${found.join(" ")}`);
    expect(found, "every line's total").toHaveLength(bill.lines.length);

    // Each page opens with the headings (a later page under the note of the
    // bill it continues), and every page but the last that holds lines is
    // well filled, none left with a stray line or two.
    const laid = pagesOfLines(pages, bill);
    console.log(`${which}: lines per page ${laid.map((p) => p.lines).join(" + ")}`);
    const lastWithLines = laid.findLastIndex((p) => p.lines > 0);
    for (const [n, p] of laid.entries()) {
      if (n > lastWithLines) continue;
      expect(p.lines, `lines on page ${n + 1}`).toBeGreaterThan(n < lastWithLines ? 4 : 0);
      expect(p.linesAboveHeadings, `lines above the headings on page ${n + 1}`).toEqual([]);
      if (n > 0) expect(p.above.map((w) => w.text).join(" "), `above the headings on page ${n + 1}`).toBe(`Bill no.: ${bill.bill_no} (continued)`);
    }
    expect(pages.length, "pages").toBeGreaterThanOrEqual(leastPages);
    if (leastPages === 1) expect(pages.length, "pages").toBe(1);

    // After the last line: the GST summary, the grand total and the amount in words.
    const after = (text: string) =>
      pages.flatMap((p, n) => p.words.filter((w) => w.text === text && (n > last.page || (n === last.page && w.yMin > last.y))).map((w) => ({ w, n })));
    expect(after("SUMMARY"), "the GST summary after the last line").not.toHaveLength(0);
    const grand = after("Grand").find(({ w, n }) => rowOf(pages[n], w).some((v) => v.text === rupees(bill.grand_total)));
    expect(grand, `the grand total ₹ ${rupees(bill.grand_total)} after the last line`).toBeDefined();
    const words = pages.flatMap((p, n) => (n >= last.page ? p.words.map((w) => w.text) : [])).join(" ");
    expect(words, "the amount in words").toContain(`words: ${inWords}`);
    console.log(`${which}: grand total ₹ ${rupees(bill.grand_total)} on page ${grand!.n + 1}`);

    await checkedShot(page, name);
  });
});
