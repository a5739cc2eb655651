/*
 * Marks which commands only read, by exact name against a sorted table, tells which commands are
 * searches over products or stock, and runs a named command from the shared command table. Adding
 * a read-only command means putting its name into kReadOnly in its sorted place. A missing command
 * or a thrown std::exception comes back as a failed Reply instead of escaping.
 */
#include "commands/read_only.h"

#include <algorithm>
#include <iterator>
#include <exception>
#include <string>

namespace tamro {

namespace {

// In name order (looked up by binary search).
constexpr std::string_view kReadOnly[] = {
    "einvoice_list_records",
    "ewb_list_records",
    "find_dc_by_bill",
    "get_bank_account",
    "get_bill",
    "get_branch",
    "get_customer",
    "get_delivery_challan",
    "get_doctor",
    "get_estimate",
    "get_expense",
    "get_grn",
    "get_journal_voucher",
    "get_payment",
    "get_pdc",
    "get_product",
    "get_purchase_order",
    "get_purchase_return",
    "get_rack",
    "get_receipt",
    "get_salesman",
    "get_scheme",
    "get_setup_status",
    "get_stock_adjustment",
    "get_supplier",
    "list_assets",
    "list_bank_accounts",
    "list_bills",
    "list_closable_fy_labels",
    "list_cold_chain_logs",
    "list_customers",
    "list_delivery_challans",
    "list_doctors",
    "list_estimates",
    "list_expenses",
    "list_fy_closures",
    "list_grns",
    "list_journal_vouchers",
    "list_manufacturers",
    "list_payments",
    "list_pdcs",
    "list_pending_purchase_orders_for_supplier",
    "list_purchase_orders",
    "list_purchase_returns",
    "list_racks",
    "list_receipts",
    "list_salesmen",
    "list_schemes",
    "list_stock_adjustments",
    "list_suppliers",
    "report_abc_analysis",
    "report_customer_aging",
    "report_customer_ledger",
    "report_daily_totals",
    "report_day_book",
    "report_doctor_wise_sales",
    "report_gst_summary",
    "report_hourly_sales",
    "report_hsn_summary",
    "report_manufacturer_wise_sales",
    "report_narcotic_register",
    "report_refill_reminders",
    "report_sales_register",
    "report_salesman_commission",
    "report_salt_wise_sales",
    "report_schedule_h_register",
    "report_slow_moving_stock",
    "report_stock_valuation",
    "report_supplier_aging",
    "report_supplier_ledger",
    "report_top_products",
    "search_hsn",
};
// std::binary_search needs a sorted range, so an entry out of order fails the build instead of
// making lookups silently miss.
static_assert(std::is_sorted(std::begin(kReadOnly), std::end(kReadOnly)));

}  // namespace

bool is_read_only_command(std::string_view name) {
    // Exact match only: "get_bill" is found, but "get_bills" and "Get_Bill" are not.
    return std::binary_search(std::begin(kReadOnly), std::end(kReadOnly), name);
}

SearchKind search_kind(std::string_view name) {
    // Both product commands share one kind, and every other name, read-only or not, gets None.
    if (name == "list_products" || name == "count_products") return SearchKind::Products;
    if (name == "list_stock") return SearchKind::Stock;
    return SearchKind::None;
}

Reply dispatch_read_only(Ctx& ctx, std::string_view name, const Json& args) {
    const CommandEntry* e = command_table().find(name);
    // The not-found reply carries a plain JSON string naming the command, not a serialized app
    // error.
    if (!e) return Reply{false, Json("Command " + std::string(name) + " not found")};
    try {
        return e->handler(ctx, args);
    } catch (const std::exception& ex) {
        // Only exceptions derived from std::exception are caught here, and their message becomes
        // an internal error.
        return Reply{false, serialize_app_error(internal(ex.what()))};
    }
}

}  // namespace tamro
