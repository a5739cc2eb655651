import { describe, expect, it } from "vitest";
import { columnWidths, lineHeight, printedPages, PRINT_WIDTH, textWidth } from "./invoicePages";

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
    expect(printedPages([])).toEqual([]);
    expect(printedPages(Array(3).fill(short))).toEqual([[0, 3]]);
    const pages = printedPages(Array(80).fill(short));
    expect(pages.length).toBeGreaterThan(2);
    expect(pages.flatMap(([a, b]) => Array.from({ length: b - a }, (_, i) => a + i))).toEqual([...Array(80).keys()]);
    expect(pages[0][1] - pages[0][0]).toBeLessThan(pages[1][1] - pages[1][0]);
    // A line taller than a page still goes on one, alone.
    expect(printedPages([short, 500, short])).toEqual([[0, 1], [1, 2], [2, 3]]);
  });
});
