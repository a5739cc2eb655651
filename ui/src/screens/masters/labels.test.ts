import { describe, expect, it } from "vitest";
import { ean13CheckDigit, expiryMonthYear, inStoreCode, LABEL_LAYOUTS, labelCode, labelPageCss, labelQty, labelsOf, type LabelItem } from "./labels";

describe("label texts", () => {
  it.each([
    ["2027-03-31", "03/27"],
    ["1999-12-01", "12/99"],
    ["03/27", "03/27"],
    ["", ""],
  ])("expiry %j → %j", (text, shown) => expect(expiryMonthYear(text)).toBe(shown));

  it.each([
    ["3", 3],
    ["0", 1],
    ["-4", 1],
    ["", 1],
    ["abc", 1],
    ["2.9", 2],
    ["501", 500],
  ])("label count %j → %d", (text, count) => expect(labelQty(text)).toBe(count));

  it("a label carries the barcode, else the start of the product id in capitals", () => {
    expect(labelCode({ id: "abcdef0123456789", name: "x", manufacturer: null, barcode: " 8901 " })).toBe("8901");
    expect(labelCode({ id: "abcdef0123456789", name: "x", manufacturer: null, barcode: "  " })).toBe("ABCDEF012345");
  });

  it("prints each item as many times as its count, in order", () => {
    const item = (uid: string, qty: number) => ({ uid, qty, product: { id: uid }, batchId: null, batches: [] }) as unknown as LabelItem;
    expect(labelsOf([item("a", 2), item("b", 1)]).map((l) => l.key)).toEqual(["a-0", "a-1", "b-0"]);
  });
});

describe("the store's own codes", () => {
  it.each([
    ["400638133393", 1],
    ["890100000001", 9],
    ["000000000000", 0],
  ])("check digit of %s is %d", (twelve, digit) => expect(ean13CheckDigit(twelve)).toBe(digit));

  it("are 13 digits starting with 2, ending in their check digit", () => {
    let i = 0;
    const digits = [0.95, 0.05, 0.5, 0.33, 0.71, 0.12, 0.88, 0.4, 0.6, 0.2, 0.99];
    const code = inStoreCode(() => digits[i++ % digits.length]);
    expect(code).toMatch(/^2\d{12}$/);
    expect(Number(code[12])).toBe(ean13CheckDigit(code.slice(0, 12)));
  });
});

describe("the print page", () => {
  it("sets the layout's page and margins; a roll prints a page per label, a sheet keeps labels whole", () => {
    const roll = labelPageCss(LABEL_LAYOUTS.find((l) => l.onePerPage)!);
    const sheet = labelPageCss(LABEL_LAYOUTS[0]);
    expect(roll).toContain("@page { size: 50mm 25mm; margin: 1mm; }");
    expect(roll).toContain(".label { break-after: page; }");
    expect(sheet).toContain("@page { size: A4; margin: 8.5mm 7mm; }");
    expect(sheet).toContain(".label { break-inside: avoid; }");
    expect(sheet).not.toContain("break-after");
  });
});
