import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../lib/bridge";
import { fakeTransport } from "../test/fakeTransport";
import * as client from "./client";

// Every command the backend registers: each `r.add("name", ...)` in its
// command sources.
const COMMAND_SOURCES = import.meta.glob<string>("../../../src/commands/*.cpp", {
  query: "?raw",
  import: "default",
  eager: true,
});

function registeredCommands(): string[] {
  const names: string[] = [];
  let adds = 0;
  for (const text of Object.values(COMMAND_SOURCES)) {
    adds += (text.match(/\br\.add\(/g) ?? []).length;
    for (const m of text.matchAll(/\br\.add\(\s*"([a-z0-9_]+)"/g)) names.push(m[1]);
  }
  // A registration written so that its name is not read here would go unchecked.
  expect(names).toHaveLength(adds);
  return names;
}

// Commands the backend offers (to `tamro call` and scripts) that the page
// never sends, so the client has no method for them: reading one post-dated
// cheque again, the signed-in user's own e-mail, and `print_window` and
// `get_export_folder`, which lib/platform's print action and save prompt send
// themselves.
const NOT_SENT_BY_THE_PAGE = ["get_pdc", "update_my_email", "print_window", "get_export_folder"];

afterEach(() => setTransport(null));

function recordAll() {
  const t = fakeTransport(() => ({ ok: true, value: null }));
  setTransport(t);
  return t;
}

describe("command client", () => {
  it("reaches every command the backend registers but those no screen sends, and nothing else", async () => {
    const t = recordAll();
    for (const group of Object.values(client)) {
      for (const method of Object.values(group as Record<string, (...a: unknown[]) => Promise<unknown>>)) {
        await method("x", "y", "z");
      }
    }
    const called = new Set(t.calls.map(([cmd]) => cmd));
    const registered = registeredCommands();
    expect(new Set(registered).size).toBe(registered.length);
    expect(registered.length).toBeGreaterThan(150);
    for (const name of NOT_SENT_BY_THE_PAGE) expect(registered).toContain(name);
    const sent = registered.filter((name) => !NOT_SENT_BY_THE_PAGE.includes(name));
    expect([...called].sort()).toEqual(sent.sort());
  });

  it.each<[string, () => Promise<unknown>, string, object]>([
    ["list without filter sends query null", () => client.bills.list(), "list_bills", { query: null }],
    ["trial balance without date", () => client.financials.trialBalance(), "report_trial_balance", { query: null }],
    [
      "trial balance with a date",
      () => client.financials.trialBalance({ as_on: "2025-03-31" }),
      "report_trial_balance",
      { query: { as_on: "2025-03-31" } },
    ],
    [
      "print_bill defaults",
      () => client.printers.printBill("b1"),
      "print_bill",
      { billId: "b1", documentType: "SALES_INVOICE", printerRole: "PRIMARY" },
    ],
    ["no-parameter command gets an empty object", () => client.auth.current(), "current_user", {}],
    ["report range left out", () => client.reports.gstSummary(), "report_gst_summary", { range: null }],
    ["catalogue import", () => client.commands.importExternalCatalog(), "import_external_catalog", { input: null }],
    ["schemes", () => client.schemes.list(false), "list_schemes", { onlyActive: false }],
    [
      "scheme suggestion",
      () => client.schemes.suggestForProduct("p1"),
      "suggest_schemes_for_product",
      { productId: "p1", onDate: null },
    ],
    [
      "render preview without columns",
      () => client.printers.renderPreview("b1", "THERMAL_80"),
      "render_bill_preview",
      { billId: "b1", paperFormat: "THERMAL_80", columns: null },
    ],
    [
      "render preview with columns",
      () => client.printers.renderPreview("b1", "DOT_MATRIX", 132),
      "render_bill_preview",
      { billId: "b1", paperFormat: "DOT_MATRIX", columns: 132 },
    ],
    ["e-invoice request preview", () => client.einvoice.previewPayload("b1"), "einvoice_preview_payload", { billId: "b1" }],
    ["one master record", () => client.bankAccounts.get("a"), "get_bank_account", { id: "a" }],
    ["one voucher", () => client.journalVouchers.get("j"), "get_journal_voucher", { id: "j" }],
    ["pdc list", () => client.commands.listPdcs(), "list_pdcs", { query: { status: null } }],
    ["assets", () => client.commands.listAssets(), "list_assets", { query: { only_active: false } }],
    ["salesmen", () => client.salesmen.list({ only_active: true }), "list_salesmen", { query: { only_active: true } }],
    ["bank account", () => client.bankAccounts.remove("a"), "delete_bank_account", { id: "a" }],
    [
      "estimate conversion",
      () => client.estimates.markConverted("e", "b"),
      "mark_estimate_converted",
      { estimateId: "e", billId: "b" },
    ],
  ])("%s", async (_name, run, command, args) => {
    const t = recordAll();
    await run();
    expect(t.calls).toEqual([[command, args]]);
  });
});
