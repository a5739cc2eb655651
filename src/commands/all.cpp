// Every command module registers its commands here, once.
#include "commands/all.h"

namespace tamro {

// The function-local static is built on the first call, and C++ runs that initialiser once even
// when first callers race. Every later call returns the same table. If a registration throws, the
// static stays unbuilt and the next call tries again.
const Registry& command_table() {
    // The lambda fills a local Registry and returns it whole. The table is const from its first
    // use, so no commands can be added to it afterwards.
    static const Registry table = [] {
        Registry r;
        register_setup_commands(r);
        register_auth_commands(r);
        register_branch_commands(r);
        register_maintenance_commands(r);
        register_backup_commands(r);
        register_rack_commands(r);
        register_supplier_commands(r);
        register_customer_commands(r);
        register_doctor_commands(r);
        register_salesman_commands(r);
        register_scheme_commands(r);
        register_bulk_action_commands(r);
        register_product_commands(r);
        register_external_catalog_commands(r);
        register_stock_adjustment_commands(r);
        register_purchase_order_commands(r);
        register_purchase_return_commands(r);
        register_opening_stock_commands(r);
        register_cold_chain_commands(r);
        register_bill_commands(r);
        register_sales_return_commands(r);
        register_estimate_commands(r);
        register_refill_reminder_commands(r);
        register_delivery_challan_commands(r);
        register_grn_commands(r);
        register_inventory_commands(r);
        register_messaging_commands(r);
        register_manual_commands(r);
        register_printing_commands(r);
        register_receipt_commands(r);
        register_payment_commands(r);
        register_expense_commands(r);
        register_journal_voucher_commands(r);
        register_pdc_commands(r);
        register_bank_account_commands(r);
        register_asset_commands(r);
        register_statement_commands(r);
        register_report_commands(r);
        register_analytics_commands(r);
        register_einvoice_commands(r);
        register_gst_export_commands(r);
        register_eway_bill_commands(r);
        // A new area needs its register function declared in commands/all.h and called in this
        // list. One that is only declared is never reached by command_table.
        return r;
    }();
    return table;
}

}  // namespace tamro
