// Registration functions of the command modules, one per area.
#pragma once

#include "commands/registry.h"

namespace tamro {

// Each function takes the one Registry that command_table builds and adds its area's commands with
// r.add. command_table calls every function declared here once, in this same order, inside its
// static initialiser.
void register_setup_commands(Registry& r);
// Its login, logout and set_password commands replace the signed-in user in the AuthState that
// commands reach through Ctx.
void register_auth_commands(Registry& r);
void register_branch_commands(Registry& r);
void register_maintenance_commands(Registry& r);
void register_backup_commands(Registry& r);
void register_rack_commands(Registry& r);
void register_supplier_commands(Registry& r);
void register_customer_commands(Registry& r);
void register_doctor_commands(Registry& r);
void register_salesman_commands(Registry& r);
void register_scheme_commands(Registry& r);
// Registers bulk_update_mrp_rate, which runs require_admin under the database lock before any
// batch price changes.
void register_bulk_action_commands(Registry& r);
void register_product_commands(Registry& r);
void register_external_catalog_commands(Registry& r);
void register_stock_adjustment_commands(Registry& r);
void register_purchase_order_commands(Registry& r);
void register_purchase_return_commands(Registry& r);
void register_opening_stock_commands(Registry& r);
void register_cold_chain_commands(Registry& r);
// Its create_bill and cancel_bill write audit rows tagged with the session user, after the posting
// or cancelling succeeds.
void register_bill_commands(Registry& r);
void register_sales_return_commands(Registry& r);
void register_estimate_commands(Registry& r);
void register_refill_reminder_commands(Registry& r);
void register_delivery_challan_commands(Registry& r);
void register_grn_commands(Registry& r);
void register_inventory_commands(Registry& r);
void register_messaging_commands(Registry& r);
void register_manual_commands(Registry& r);
void register_printing_commands(Registry& r);
void register_receipt_commands(Registry& r);
void register_payment_commands(Registry& r);
void register_expense_commands(Registry& r);
void register_journal_voucher_commands(Registry& r);
void register_pdc_commands(Registry& r);
void register_bank_account_commands(Registry& r);
void register_asset_commands(Registry& r);
void register_statement_commands(Registry& r);
void register_report_commands(Registry& r);
void register_analytics_commands(Registry& r);
void register_einvoice_commands(Registry& r);
void register_gst_export_commands(Registry& r);
void register_eway_bill_commands(Registry& r);

}  // namespace tamro
