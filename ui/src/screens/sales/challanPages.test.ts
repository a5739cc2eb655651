import { describe, expect, it } from "vitest";
import { printedPages, PRINT_WIDTH } from "../../lib/printPages";
import { CHALLAN_PAGE, challanCells, challanColumns, challanHeadHeight, challanLineHeight, productWidth } from "./challanPages";

const line = (n: number, name: string, notes: string | null = null) =>
  challanCells({ id: `l${n}`, dc_id: "dc", line_no: n, product_id: "p", product_name: name, batch_no: `B24${n}X`, pack_qty: 12, notes });

describe("the printed challan's item table", () => {
  it("gives the number, batch and quantity their widest text, the notes room only when a line has notes, and the name the rest", () => {
    const plain = challanColumns([line(1, "Paracetamol 500 mg Tablet"), line(40, "Cetirizine 10 mg Tablet")]);
    expect(plain[1]).toBeNull();
    const noted = challanColumns([line(1, "Paracetamol 500 mg Tablet", "Keep in the cold box; hand to the pharmacist only")]);
    expect(noted[4]!).toBeGreaterThan(plain[4]! * 3);
    expect(productWidth(noted)).toBeLessThan(productWidth(plain));
    expect(productWidth(noted) * 14).toBeGreaterThan(150);
    // All of it across the page (703 px at 14 px type).
    expect(plain.reduce<number>((s, w) => s + (w ?? 0), 0) + productWidth(plain)).toBeCloseTo((PRINT_WIDTH * 10) / 14, 5);
  });

  it("makes a line taller as its name or notes wrap", () => {
    const cells = [line(1, "Paracetamol 500 mg Tablet"), line(2, "Amoxicillin and Potassium Clavulanate 625 mg Dispersible Tablet ".repeat(4), "Fragile")];
    const widths = challanColumns(cells);
    const one = challanLineHeight(cells[0], widths);
    expect(one * 10).toBeCloseTo(37, 5);
    expect(challanLineHeight(cells[1], widths)).toBeGreaterThan(one * 2);
  });

  it("puts 40 lines on pages whole, page 1 holding fewer under the challan's head", () => {
    const cells = Array.from({ length: 40 }, (_, i) => line(i + 1, `Paracetamol 500 mg Tablet P${i + 1}`));
    const widths = challanColumns(cells);
    const head = challanHeadHeight("15/12/2026 · Ravi Kumar", ["DC/26-27/00001", "15/12/2026", "OPEN", "—", "Ravi Kumar · 9876543210", "MH01AB1234", "—"]);
    const pages = printedPages(cells.map((c) => challanLineHeight(c, widths)), head, CHALLAN_PAGE);
    expect(pages.length).toBeGreaterThan(1);
    expect(pages.flatMap(([a, b]) => Array.from({ length: b - a }, (_, i) => a + i))).toEqual([...Array(40).keys()]);
    expect(pages[0][1] - pages[0][0]).toBeLessThan(pages[1][1] - pages[1][0]);
    // Page 1: the head, the headings and its lines within the page's 1032 px.
    expect(head * 10 + 33 + (pages[0][1] - pages[0][0]) * 37 + 20).toBeLessThanOrEqual(1032);
  });
});
