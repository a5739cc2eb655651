import { describe, expect, it } from "vitest";
import { MASTER_PAGE, pageQuery, pageRows, partyMailBody, removeQuestion, savedText, sheetTitle, submitLabel } from "./masterList";

const rows = (n: number) => Array.from({ length: n }, (_, i) => i);

describe("master list pages", () => {
  it.each([
    [false, 0, { limit: MASTER_PAGE + 1, offset: 0 }],
    [false, 2, { limit: MASTER_PAGE + 1, offset: 2 * MASTER_PAGE }],
    [true, 3, { limit: null, offset: 0 }],
  ])("unpaged %s page %i asks %o", (unpaged, page, want) => {
    expect(pageQuery(unpaged, page)).toEqual(want);
  });

  // The extra row only tells that a next page exists; it is never shown.
  it.each([
    [0, false, 0, false],
    [MASTER_PAGE, false, MASTER_PAGE, false],
    [MASTER_PAGE + 1, false, MASTER_PAGE, true],
    [MASTER_PAGE + 1, true, MASTER_PAGE + 1, false],
    [250, true, 250, false],
  ])("%i fetched (unpaged %s) shows %i, next %s", (fetched, unpaged, shown, hasNext) => {
    const page = pageRows(rows(fetched), unpaged);
    expect(page.rows).toHaveLength(shown);
    expect(page.hasNext).toBe(hasNext);
  });
});

describe("master words", () => {
  const supplier = { kind: "supplier", label: (r: { name: string }) => r.name };
  const rack = {
    kind: "rack",
    label: (r: { name: string }) => r.name,
    editTitle: (r: { name: string }) => `Edit rack ${r.name}`,
    addedText: (code: string) => `Added rack ${code}`,
    createButton: "Create",
  };
  const row = { name: "A1" };

  it("titles, buttons and notices default from the kind and yield to a master's own", () => {
    expect([sheetTitle(supplier, null), sheetTitle(supplier, row), sheetTitle(rack, row)]).toEqual([
      "New supplier",
      "Edit A1",
      "Edit rack A1",
    ]);
    expect([submitLabel(supplier, false), submitLabel(supplier, true), submitLabel(rack, false), submitLabel(rack, true)]).toEqual([
      "Create supplier",
      "Save changes",
      "Create",
      "Save changes",
    ]);
    expect([savedText(supplier, false, "Acme"), savedText(supplier, true, "Acme"), savedText(rack, false, "A1"), savedText(rack, true, "A1")]).toEqual([
      "Added Acme",
      "Updated Acme",
      "Added rack A1",
      "Updated A1",
    ]);
    expect(removeQuestion("bank account", "HDFC current")).toBe('Remove bank account "HDFC current"?');
  });

  it("a party mail leaves a line to type over above the sign-off", () => {
    expect(partyMailBody("Dear Acme,", "Regards,\nCity Pharmacy").split("\n")).toEqual([
      "Dear Acme,",
      "",
      "(Type your message here.)",
      "",
      "Regards,",
      "City Pharmacy",
    ]);
  });
});
