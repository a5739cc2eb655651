import { describe, expect, it } from "vitest";
import { ewbPanelLines, irnPanelLines } from "./eDocTexts";
import { columnWidths, printedPages, PRINT_WIDTH, textWidth } from "../../lib/printPages";
import { lineHeight, panelsHeight, sheetHeadHeight } from "./invoicePages";

const headings = ["#", "Item", "HSN", "Batch", "Exp", "Qty", "MRP", "Rate", "Disc%", "Taxable", "GST%", "CGST", "SGST", "Total"];
const lakhs = ["25", "Amoxicillin and Potassium Clavulanate 625 mg Tablet", "30042019", "AMXCLV2409B", "31/12/2028", "300",
  "34,999.00", "29,750.50", "2.5", "89,25,150.00", "12", "5,35,509.00", "5,35,509.00", "99,96,168.00"];

describe("the printed line table", () => {
  it("gives each column its widest text and leaves the item room on the page, at line totals in lakhs", () => {
    const widths = columnWidths(headings, [lakhs, ["1", "Paracetamol 500", "3004", "P1", "31/12/2028", "3", "18.40", "12.00", "", "36.00", "12", "2.16", "2.16", "40.32"]], 1);
    expect(widths[1]).toBeNull();
    // The total is as wide as its widest figure, in the semibold face.
    expect(widths[13]).toBeGreaterThanOrEqual(textWidth("99,96,168.00"));
    // A heading wider than its figures sets the width: "DISC%" over "2.5".
    expect(widths[8]).toBeGreaterThan(textWidth("2.5") + 0.4);
    const rest = PRINT_WIDTH - widths.reduce<number>((sum, w) => sum + (w ?? 0), 0);
    expect(rest).toBeGreaterThan(6);
  });

  it("puts as many whole lines on each page as fit, the first page holding fewer under the invoice's head", () => {
    const short = lineHeight("Cetirizine 10 C01", 20);
    const long = lineHeight("Amoxicillin and Potassium Clavulanate 625 mg Dispersible Tablet AX01 Sch H1", 20);
    expect(long).toBeGreaterThan(short * 2);
    expect(printedPages([], 22)).toEqual([]);
    expect(printedPages(Array(3).fill(short), 22)).toEqual([[0, 3]]);
    const pages = printedPages(Array(80).fill(short), 22);
    expect(pages.length).toBeGreaterThan(2);
    expect(pages.flatMap(([a, b]) => Array.from({ length: b - a }, (_, i) => a + i))).toEqual([...Array(80).keys()]);
    expect(pages[0][1] - pages[0][0]).toBeLessThan(pages[1][1] - pages[1][0]);
    // A line taller than a page still goes on one, alone.
    expect(printedPages([short, 500, short], 22)).toEqual([[0, 1], [1, 2], [2, 3]]);
  });
});

// What page 1 prints above its lines, against the heights Chromium gave
// the same blocks printed on A4 (px of the page's 703 px width): the
// panels over the invoice, and the sheet's head.
const irn = irnPanelLines({
  irn: "a5c12dca80e743321740b001fd70953e8738d109865d28ba4013750f2046f229", ack_no: "112010036563310", ack_dt: "2026-12-12 11:05:00",
  signed_qr_code: "eyJhbGciOiJSUzI1NiIsImtpZCI6IjE1MTNCODIxRUU0NkJEQjE2MTc3NUI5Mjk5NjgwMEQ0QzgzN0Q5RTgiLCJ0eXAiOiJKV1QifQ.eyJkYXRhIjoie1wiU2VsbGVyR3N0aW5cIjpcIjI3QUFQRlUwOTM5RjFaVlwifSJ9",
});
const ewb = (transporter: string) =>
  ewbPanelLines({ ewb_no: "351001234567", ewb_valid_till: "13/12/2026 11:59:00 PM", vehicle_no: "KA01AB1234", transporter_name: transporter, distance_km: 840 });
const store = { name: "Apna Medical", lines: ["12 MG Road, Camp, Pune 411001", "GSTIN: 27AAPFU0939F1ZV", "State: Maharashtra (27)"] };
const title = ["Bill no.: INV/26-27/00005", "Date: 15/12/2026"];

describe("page 1 under the panels and the invoice's head", () => {
  it.each([
    ["no panel", { cancelled: false, irn: null, ewb: null }, 0],
    ["the cancelled banner", { cancelled: true, irn: null, ewb: null }, 38 + 12],
    // The signed QR code's 80 characters on two rows.
    ["the IRN and the e-way bill", { cancelled: false, irn, ewb: ewb("Shree Roadways") }, 110.7 + 12 + 78.7 + 12],
    ["the IRN and an e-way bill whose transporter wraps", { cancelled: false, irn, ewb: ewb("Shree Ganesh Roadways and Logistics Private Limited of Bengaluru Karnataka") }, 110.7 + 12 + 94.7 + 12],
  ])("%s", (_, panels, printed) => {
    const h = panelsHeight(panels) * 10;
    expect(h).toBeGreaterThanOrEqual(printed - 0.5);
    expect(h).toBeLessThan(printed + 4);
  });

  it.each([
    ["a walk-up buyer", { mark: false, titleLines: title, store, prescription: ["Dr: —"],
      customer: ["Shree Ganesh Nursing Home", "Ph: 9876543210", "State: Maharashtra (27)", "Place of supply: Maharashtra (27)"] }, 221.7],
    ["a registered buyer in another state", { mark: false, titleLines: title, store, prescription: ["Dr: —"],
      customer: ["Karnataka Care Pharmacy", "7 Residency Road, Bengaluru 560025", "Ph: 9845012345", "GSTIN: 29AABCK1234M1Z5", "State: Karnataka (29)", "Place of supply: Karnataka (29)"] }, 261.7],
    // The store's address on two lines, the first wrapping; the buyer's name and address wrapping.
    ["long names and addresses", {
      mark: true, titleLines: title, prescription: ["Dr: —", "Rx no: RX-1", "Patient: Ramesh"],
      store: { name: "Apna Medical", lines: ["Shop 4, Sai Krupa Complex, Near Deccan Gymkhana Bus Stand,\nFergusson College Road, Shivajinagar, Pune 411004",
        "Ph: 020-2612-0000", "GSTIN: 27AAPFU0939F1ZV", "State: Maharashtra (27)", "D.L. No.: MH-PZ-123456"] },
      customer: ["Karnataka Care Pharmacy and Surgical Distributors Private Limited", "No. 7, 2nd Floor, Residency Road, Opposite Bangalore Club, Shanthala Nagar, Bengaluru 560025",
        "Ph: 9845012345", "GSTIN: 29AABCK1234M1Z5", "State: Karnataka (29)", "Place of supply: Karnataka (29)"] }, 182 + 219.7],
  ])("the sheet's head for %s", (_, head, printed) => {
    const h = sheetHeadHeight(head) * 10;
    expect(h).toBeGreaterThanOrEqual(printed - 0.5);
    expect(h).toBeLessThan(printed + 4);
  });

  it("leaves page 1 only the lines that fit under the IRN and e-way bill panels, and fills the pages after", () => {
    // 30 lines of long names on three rows each (50.3 px printed), the
    // lines' table at 475.1 px on page 1 (Chromium's print of such a bill).
    const heights = Array(30).fill(lineHeight("Amoxicillin and Potassium Clavulanate 625 mg Dispersible Tablet AX01", 16));
    expect(heights[0] * 10).toBeCloseTo(50.3, 0);
    const head = panelsHeight({ cancelled: false, irn, ewb: ewb("Shree Roadways") }) + sheetHeadHeight({
      mark: false, titleLines: title, store, prescription: ["Dr: —"],
      customer: ["Karnataka Care Pharmacy", "7 Residency Road, Bengaluru 560025", "Ph: 9845012345", "GSTIN: 29AABCK1234M1Z5", "State: Karnataka (29)", "Place of supply: Karnataka (29)"],
    });
    const pages = printedPages(heights, head);
    // Page 1: the head, the headings' row (19.3 px), the lines and "Continued on next page" (18.3 px) within 1032 px.
    const [first, end] = pages[0];
    expect(475.1 + 19.3 + (end - first) * 50.3 + 18.3).toBeLessThanOrEqual(1032);
    // Every later page but the last is full: the next line would not have fitted.
    for (const [a, b] of pages.slice(1, -1)) {
      expect(b - a).toBeGreaterThan(15);
      expect(18.3 + 19.3 + (b - a + 1) * 50.3 + 18.3).toBeGreaterThan(1032 - 25);
    }
    expect(pages.flatMap(([a, b]) => Array.from({ length: b - a }, (_, i) => a + i))).toEqual([...Array(30).keys()]);
  });
});
