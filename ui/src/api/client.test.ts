import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../lib/bridge";
import { fakeTransport } from "../test/fakeTransport";
import * as client from "./client";

// Every command of the backend's dispatcher table.
const DISPATCHER = `audit_purge auto_purchase_order_suggest batches_for_product bulk_update_mrp_rate cancel_bill cancel_delivery_challan cancel_estimate cancel_expense cancel_journal_voucher cancel_payment cancel_pending_restore cancel_purchase_order cancel_purchase_return cancel_receipt cancel_stock_adjustment complete_setup count_products create_asset create_backup create_bank_account create_bill create_cold_chain_log create_customer create_dc_from_bill create_delivery_challan create_doctor create_estimate create_expense create_fy_closure create_grn create_journal_voucher create_opening_stock create_payment create_pdc create_product create_purchase_order create_purchase_return create_rack create_receipt create_sales_return create_salesman create_scheme create_stock_adjustment create_supplier current_user db_stats dedupe_products default_backup_filename delete_bank_account delete_customer delete_doctor delete_printer_config delete_product delete_rack delete_salesman delete_scheme delete_supplier dispose_asset einvoice_cancel_irn einvoice_clear_config einvoice_generate_irn einvoice_list_records einvoice_preview_payload einvoice_save_config einvoice_status ewb_cancel ewb_generate ewb_list_records ewb_update_vehicle export_gstr1_csv export_gstr1_json export_gstr3b_csv export_products_csv export_tally_xml find_dc_by_bill find_product_by_barcode get_bank_account get_bill get_branch get_customer get_delivery_challan get_doctor get_estimate get_expense get_grn get_journal_voucher get_payment get_pdc get_product get_purchase_order get_purchase_return get_rack get_receipt get_salesman get_scheme get_setup_status get_stock_adjustment get_supplier import_external_catalog import_products_csv list_assets list_backups list_bank_accounts list_bills list_cold_chain_logs list_customers list_delivery_challans list_doctors list_estimates list_expenses list_fy_closures list_grns list_journal_vouchers list_manufacturers list_payments list_pdcs list_pending_purchase_orders_for_supplier list_printer_configs list_printers list_products list_purchase_orders list_purchase_returns list_racks list_receipts list_salesmen list_schemes list_stock list_stock_adjustments list_suppliers login logout mark_delivery_challan_delivered mark_estimate_converted mark_estimate_sent pdc_cancel pdc_mark_bounced pdc_mark_cleared pending_restore preview_products_csv print_bill print_window render_bill_preview report_abc_analysis report_balance_sheet report_cash_book report_customer_aging report_customer_ledger report_daily_totals report_day_book report_doctor_wise_sales report_gst_summary report_hourly_sales report_hsn_summary report_manufacturer_wise_sales report_narcotic_register report_profit_and_loss report_refill_reminders report_sales_register report_salesman_commission report_salt_wise_sales report_schedule_h_register report_slow_moving_stock report_stock_valuation report_supplier_aging report_supplier_ledger report_top_products report_trial_balance restart_app save_printer_config save_text_file save_user_manual_pdf search_hsn set_password smtp_clear_config smtp_save_config smtp_send_email smtp_send_invoice_pdf smtp_status smtp_test_connection stage_restore stock_summary suggest_schemes_for_product update_bank_account update_branch_policy update_customer update_doctor update_my_email update_product update_rack update_salesman update_scheme update_store_info update_supplier whatsapp_clear_config whatsapp_save_config whatsapp_send_template whatsapp_status whatsapp_test_connection `.trim().split(/\s+/);

afterEach(() => setTransport(null));

function recordAll() {
  const t = fakeTransport(() => ({ ok: true, value: null }));
  setTransport(t);
  return t;
}

describe("command client", () => {
  it("reaches every command of the dispatcher table, and nothing else", async () => {
    const t = recordAll();
    for (const group of Object.values(client)) {
      for (const method of Object.values(group as Record<string, (...a: unknown[]) => Promise<unknown>>)) {
        await method("x", "y", "z");
      }
    }
    const called = new Set(t.calls.map(([cmd]) => cmd));
    expect(DISPATCHER).toHaveLength(198);
    expect([...called].sort()).toEqual([...new Set(DISPATCHER)].sort());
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
      "render preview",
      () => client.printers.renderPreview("b1", "THERMAL_80"),
      "render_bill_preview",
      { billId: "b1", paperFormat: "THERMAL_80", columns: null },
    ],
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
