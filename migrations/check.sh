#!/usr/bin/env bash
# Developer check of the migration scripts with the sqlite3 shell.
#
#   migrations/check.sh            run every check, exit 1 on any failure
#   KEEP=1 migrations/check.sh     keep the scratch databases for inspection
#
# 1. Applies V0001..V0033 to a fresh database, each file in its own
#    transaction with foreign keys on (as the runner does), and compares the
#    tables and indexes in sqlite_master with the expected list.
# 2. Checks that the files hold no transaction control or PRAGMA.
# 3. Builds an old-shape database (V0001..V0017), fills it with rows as
#    earlier builds wrote them, applies V0018..V0021 one at a time and checks
#    the repaired rows after each one.
set -u

here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
if [ "${KEEP:-0}" = 1 ]; then
    echo "scratch databases kept in $work"
else
    trap 'rm -rf "$work"' EXIT
fi

failures=0
checks=0

pass() { checks=$((checks + 1)); }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "FAIL: $*"; }

# expect <label> <actual> <expected>
expect() {
    if [ "$2" == "$3" ]; then pass; else fail "$1"$'\n'"  expected: $3"$'\n'"  actual:   $2"; fi
}

# q <db> <sql>: one query, rows as a|b|c, one per line
q() { sqlite3 -bail -batch "$1" "$2"; }

# apply_quiet <db> <first-version> <last-version>: 0 when every file applied
apply_quiet() {
    local db="$1" from="$2" to="$3" f v
    for f in "$here"/V[0-9][0-9][0-9][0-9]__*.sql; do
        v="$(basename "$f")"; v="${v:1:4}"; v=$((10#$v))
        [ "$v" -lt "$from" ] || [ "$v" -gt "$to" ] && continue
        if ! sqlite3 -bail -batch "$db" >"$work/out" 2>&1 <<SQL
PRAGMA foreign_keys=ON;
BEGIN;
.read '$f'
COMMIT;
SQL
        then
            echo "$(basename "$f"): $(cat "$work/out")" >"$work/apply-error"
            return 1
        fi
    done
    return 0
}

# apply <db> <first-version> <last-version>: as apply_quiet, a failure counts
apply() {
    if apply_quiet "$@"; then pass; else fail "applying to $1: $(cat "$work/apply-error")"; fi
}

files=("$here"/V[0-9][0-9][0-9][0-9]__*.sql)
expect "number of migration files" "${#files[@]}" "33"

# ---------------------------------------------------------------------------
# 1. Fresh database: all objects present
# ---------------------------------------------------------------------------

fresh="$work/fresh.db"
apply "$fresh" 1 33

expected_tables="
branches users suppliers customers doctors racks products batches printer_configs
invoice_sequences hsn_codes app_state
stock_ledger account_ledger audit_log print_queue compliance_warnings
grns grn_lines
bills bill_lines
einvoice_records
eway_bill_records
schemes
receipts payments
expenses
journal_vouchers
purchase_orders purchase_order_lines
purchase_returns purchase_return_lines
estimates estimate_lines delivery_challans delivery_challan_lines
bank_accounts post_dated_cheques salesmen
stock_adjustments stock_adjustment_lines fy_closures cold_chain_logs assets
receipt_allocations
account_month_sums account_documents_to_check
stock_balances product_stock
gsp_generations
"

expected_indexes="
uq_branches_code uq_users_username idx_suppliers_branch idx_suppliers_name
idx_customers_branch idx_customers_phone idx_customers_name idx_doctors_branch
idx_doctors_name uq_racks_code idx_products_branch idx_products_name
uq_products_barcode idx_products_schedule uq_batches_natural idx_batches_expiry
idx_batches_product_expiry uq_printer_configs_role uq_invoice_sequences
idx_stock_ledger_ref idx_stock_ledger_at
idx_account_ledger_party idx_account_ledger_ref idx_audit_log_table
idx_audit_log_at idx_print_queue_status idx_print_queue_doc idx_compliance_warnings
uq_grns_no uq_grns_supplier_invoice idx_grns_supplier idx_grns_date
idx_grn_lines_grn idx_grn_lines_product idx_grn_lines_batch
uq_bills_no idx_bills_date idx_bills_customer idx_bill_lines_bill
idx_bill_lines_product
uq_users_email
idx_einvoice_records_bill idx_einvoice_records_irn
idx_ewb_records_bill idx_ewb_records_no
idx_schemes_branch_active idx_schemes_product idx_schemes_manufacturer
uq_receipts_no idx_receipts_customer idx_receipts_date uq_payments_no
idx_payments_supplier idx_payments_date
uq_expenses_no idx_expenses_date idx_expenses_category
uq_journal_vouchers_no idx_journal_vouchers_date
uq_purchase_orders_no idx_po_supplier idx_po_status idx_po_lines_po
idx_po_lines_product idx_grn_lines_po_line
uq_purchase_returns_no idx_pr_supplier idx_pr_grn idx_pr_date idx_pr_lines_pr
idx_pr_lines_grn_line idx_pr_lines_batch
uq_estimates_no idx_estimates_status idx_estimates_customer idx_est_lines_estimate
uq_dcs_no idx_dc_status idx_dc_customer idx_dc_lines_dc
uq_bank_accounts_name idx_bank_accounts_active uq_pdc_no idx_pdc_status
idx_pdc_party uq_salesmen_name idx_bills_salesman
uq_stock_adj_no idx_stock_adj_date idx_stock_adj_reason idx_stock_adj_lines_adj
idx_stock_adj_lines_batch uq_fy_closures_label idx_cold_chain_at
idx_cold_chain_fridge uq_assets_no idx_assets_category
idx_receipt_allocations_receipt idx_receipt_allocations_bill
idx_batches_product_live idx_stock_ledger_batch_qty idx_receipts_date_created
idx_payments_date_created idx_expenses_date_created
idx_journal_vouchers_date_created idx_pdc_date_created idx_bills_posted_type_date
idx_account_ledger_type_at_order idx_stock_ledger_type_at_moves
idx_customers_name_order idx_suppliers_name_order idx_stock_ledger_product_kind_at
idx_bill_lines_bill_schedule idx_products_narcotic idx_products_id_groups
idx_bills_posted_money idx_bills_credit_due_cover idx_customers_id_texts
idx_account_documents_to_check
idx_bills_posted_period idx_bill_lines_period idx_bill_lines_schedule_h
idx_stock_balances_product_live idx_stock_balances_batch_ptr
idx_stock_balances_in_stock_v2 idx_stock_balances_expiry_name
idx_stock_balances_in_stock_expiry_name idx_stock_balances_schedule
idx_stock_balances_rack idx_product_stock_low idx_product_stock_reorder
idx_batches_product_newest_v2 idx_products_suggestion idx_products_reorder
idx_bills_unposted idx_products_gst_texts idx_stock_ledger_cost_missing
"

sorted() { tr -s ' \n' '\n\n' | sed '/^$/d' | sort; }

expect "tables of a fresh database" \
    "$(q "$fresh" "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'" | sort)" \
    "$(echo "$expected_tables" | sorted)"
expect "indexes of a fresh database" \
    "$(q "$fresh" "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_autoindex_%'" | sort)" \
    "$(echo "$expected_indexes" | sorted)"
expect "views and triggers: the kept account sums' only" \
    "$(q "$fresh" "SELECT group_concat(type || ' ' || name, ',') FROM (SELECT * FROM sqlite_master WHERE type IN ('view','trigger') ORDER BY name)")" \
    "view account_ledger_units,trigger account_sums_ledger_ad,trigger account_sums_ledger_ai,trigger account_sums_ledger_au,trigger account_sums_ledger_bd,trigger account_sums_ledger_bu"
expect "the stock rows' kind and time index carries the sale cost" \
    "$(q "$fresh" "SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info('idx_stock_ledger_type_at_moves') ORDER BY seqno)")" \
    "branch_id,ref_type,at,batch_id,qty_delta,cost"
expect "integrity" "$(q "$fresh" "PRAGMA integrity_check")" "ok"
expect "foreign keys name existing tables and columns" "$(q "$fresh" "PRAGMA foreign_key_check")" ""
# every foreign key must point at a primary key of an existing table
expect "foreign key targets" "$(q "$fresh" "
    SELECT m.name || '.' || f.\"from\" || ' -> ' || f.\"table\" || '.' || f.\"to\"
      FROM sqlite_master m, pragma_foreign_key_list(m.name) f
     WHERE m.type = 'table'
       AND NOT EXISTS (SELECT 1 FROM pragma_table_info(f.\"table\") t
                        WHERE t.name = f.\"to\" AND t.pk = 1)")" ""

# seeds
expect "hsn_codes seed" "$(q "$fresh" "SELECT count(*), sum(default_gst_rate = '5'), sum(default_gst_rate = '18') FROM hsn_codes")" "10|2|3"
expect "hsn 3004" "$(q "$fresh" "SELECT description || '|' || default_gst_rate FROM hsn_codes WHERE code = '3004'")" \
    "Medicaments (other), put up in measured doses or retail packings|12"
expect "app_state seed" "$(q "$fresh" "SELECT group_concat(key || '=' || value, ',') FROM (SELECT * FROM app_state ORDER BY key)")" \
    "schema_version=1,setup_complete=0"
expect "app_state updated_at shape" "$(q "$fresh" "SELECT count(*) FROM app_state WHERE updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]Z'")" "2"

# columns added by later migrations stand last in their tables
last_col() { q "$fresh" "SELECT name FROM pragma_table_info('$1') ORDER BY cid DESC LIMIT 1"; }
expect "users.email last"          "$(last_col users)" "email"
expect "customers.email last"      "$(last_col customers)" "email"
expect "grn_lines.po_line_id last" "$(last_col grn_lines)" "po_line_id"
expect "bills.salesman_id last"    "$(last_col bills)" "salesman_id"
expect "products V0015 columns"    "$(q "$fresh" "SELECT group_concat(name || ' ' || \"notnull\" || ' ' || dflt_value, ',') FROM (SELECT * FROM pragma_table_info('products') ORDER BY cid DESC LIMIT 2)")" \
    "refill_days 1 30,is_chronic 1 0"
expect "salesmen has no version" "$(q "$fresh" "SELECT count(*) FROM pragma_table_info('salesmen') WHERE name = 'version'")" "0"

# partial unique indexes behave as live-row keys
expect "uq_users_email partial" "$(q "$fresh" "
    PRAGMA foreign_keys=ON;
    INSERT INTO branches (id, name, code, created_at, updated_at) VALUES ('b', 'S', 'S', 't', 't');
    INSERT INTO users (id, branch_id, username, full_name, created_at, updated_at, email) VALUES
        ('u1', 'b', 'a', 'A', 't', 't', ''), ('u2', 'b', 'b', 'B', 't', 't', ''),
        ('u3', 'b', 'c', 'C', 't', 't', NULL), ('u4', 'b', 'd', 'D', 't', 't', NULL);
    INSERT INTO users (id, branch_id, username, full_name, created_at, updated_at, deleted_at, email) VALUES
        ('u5', 'b', 'e', 'E', 't', 't', 't', 'x@y.z');
    INSERT INTO users (id, branch_id, username, full_name, created_at, updated_at, email) VALUES
        ('u6', 'b', 'f', 'F', 't', 't', 'x@y.z');
    SELECT count(*) FROM users;" 2>&1)" "6"
expect "uq_users_email rejects a second live address" \
    "$(q "$fresh" "INSERT INTO users (id, branch_id, username, full_name, created_at, updated_at, email) VALUES ('u7', 'b', 'g', 'G', 't', 't', 'x@y.z')" 2>&1 | grep -c 'UNIQUE constraint failed')" "1"

# ---------------------------------------------------------------------------
# 2. No transaction control inside the files
# ---------------------------------------------------------------------------

# A trigger's body opens with BEGIN and closes with END: its lines, from
# CREATE TRIGGER to that END, are left out of the search.
outside_triggers() {
    awk 'toupper($0) ~ /^[[:space:]]*CREATE[[:space:]]+TRIGGER/ { body = 1 }
         !body { print FILENAME ":" FNR ":" $0 }
         body && toupper($0) ~ /^[[:space:]]*END[[:space:]]*;/ { body = 0 }' "$@"
}
expect "no transaction control, PRAGMA, VACUUM or ATTACH in the files" \
    "$(outside_triggers "${files[@]}" | grep -i -E '^[^:]*:[0-9]+:[[:space:]]*((BEGIN|COMMIT|ROLLBACK|SAVEPOINT|RELEASE|PRAGMA|VACUUM|ATTACH|DETACH)\b|END[[:space:]]*(;|TRANSACTION))')" ""

# ---------------------------------------------------------------------------
# 3a. Data repairs on an empty database change nothing
# ---------------------------------------------------------------------------

empty="$work/empty.db"
apply "$empty" 1 17
snapshot() {
    q "$1" "SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master
             WHERE tbl_name <> 'receipt_allocations' AND name <> 'idx_account_ledger_nominal'
             ORDER BY name"
    q "$1" "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'receipt_allocations' ORDER BY name" |
        while read -r t; do echo "$t $(q "$1" "SELECT count(*) FROM \"$t\"")"; done
    q "$1" "SELECT key, value, updated_at FROM app_state ORDER BY key"
}
before="$(snapshot "$empty")"
apply "$empty" 18 21
after="$(snapshot "$empty")"
if [ "$after" == "$before" ]; then pass; else
    fail "repairs on an empty database changed an existing object or row:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
fi
expect "repairs on an empty database add receipt_allocations and idx_account_ledger_nominal" \
    "$(q "$empty" "SELECT count(*) FROM sqlite_master WHERE name IN ('receipt_allocations', 'idx_receipt_allocations_receipt', 'idx_receipt_allocations_bill', 'idx_account_ledger_nominal')")" "4"
expect "receipt_allocations empty" "$(q "$empty" "SELECT count(*) FROM receipt_allocations")" "0"

# ---------------------------------------------------------------------------
# 3b. Old-shape database: rows as earlier builds wrote them
# ---------------------------------------------------------------------------

old="$work/old.db"
apply "$old" 1 17
expect "old shape has no receipt_allocations yet" \
    "$(q "$old" "SELECT count(*) FROM sqlite_master WHERE name IN ('receipt_allocations', 'idx_account_ledger_nominal')")" "0"

T='2024-04-01T10:00:00.000Z'
if ! { echo "PRAGMA foreign_keys=ON; BEGIN;"; cat "$(dirname "$0")/../tests/fixtures/repairs_old_shape.sql"; echo "COMMIT;"; } |
    sqlite3 -bail -batch "$old" >"$work/out" 2>&1
then
    fail "loading the old-shape fixture: $(cat "$work/out")"
fi

# -- V0018 -----------------------------------------------------------------
apply "$old" 18 18
expect "V0018 received_qty back in packs" \
    "$(q "$old" "SELECT group_concat(id || '=' || received_qty, ',') FROM (SELECT * FROM purchase_order_lines ORDER BY id)")" \
    "pol1a=2,pol1b=3,pol2=1,pol3=2,pol5=0,pol6=0"
expect "V0018 order statuses" \
    "$(q "$old" "SELECT group_concat(id || '=' || status, ',') FROM (SELECT * FROM purchase_orders ORDER BY id)")" \
    "po1=PARTIAL,po2=CANCELLED,po3=COMPLETED,po4=COMPLETED,po5=PENDING,po6=PENDING"
expect "V0018 leaves time stamps and dirty" \
    "$(q "$old" "SELECT count(*) FROM purchase_orders WHERE updated_at = '$T' AND dirty = 0")" "6"

# -- V0019 -----------------------------------------------------------------
apply "$old" 19 19
expect "V0019 return credits capped at the original's credit_due text" \
    "$(q "$old" "SELECT group_concat(id || '=' || debit || '/' || credit, ',') FROM (SELECT * FROM account_ledger WHERE ref_type = 'SALE_RETURN' AND ref_id IN ('ra','rb','rc','rx','yr3') ORDER BY id)")" \
    "al-ra-cust=0/0,al-ra-inc=120.00/0,al-rb-cust=0/120.00,al-rb-inc=120.00/0,al-rc-cash=0/50.5,al-rc-inc=80.00/0,al-rx-cust=0/30.00,al-rx-inc=30.00/0,al-yr3-cust=0/40,al-yr3-inc=100.00/0"
expect "V0019 adds no rows" "$(q "$old" "SELECT count(*) FROM account_ledger")" "34"

# -- V0020 -----------------------------------------------------------------
apply "$old" 20 20
expect "V0020 receipt_allocations created empty" "$(q "$old" "SELECT count(*) FROM receipt_allocations")" "0"
expect "V0020 backfilled cash and bank legs" \
    "$(q "$old" "SELECT group_concat(ref_id || '|' || branch_id || '|' || party_type || '|' || debit || '|' || credit || '|' || at || '|' || notes, char(10)) FROM (SELECT * FROM account_ledger WHERE notes LIKE '%(backfill)' ORDER BY ref_id)")" \
    "x1|b1|CASH|250.00|0|2024-04-05T08:00:00.000Z|Bill INV/24-25/00001 paid via CASH (backfill)
x3|b1|BANK|80.00|0|2024-04-05T08:02:00.000Z|Bill INV/24-25/00003 paid via upi (backfill)
x7|b2|CASH|200.00|0|2024-04-05T08:06:00.000Z|Bill INV/24-25/00007 paid via CREDIT (backfill)
x8|b1|CASH|45.50|0|2024-04-05T08:07:00.000Z|Bill INV/24-25/00008 paid via MIXED (backfill)
z71|b1|CASH|10.00|0|2024-05-02T09:30:00.000Z|Bill INV/24-25/00601 paid via CASH (backfill)"
expect "V0020 backfill row bookkeeping" \
    "$(q "$old" "SELECT count(*) FROM account_ledger WHERE notes LIKE '%(backfill)' AND ref_type = 'SALE' AND party_id IS NULL AND user_id IS NULL AND server_rev IS NULL AND dirty = 1 AND created_at = at")" "5"
expect "V0020 credit_due after returns and historical receipts" \
    "$(q "$old" "SELECT group_concat(id || '=' || credit_due || '/' || dirty, ',') FROM (SELECT * FROM bills WHERE id IN ('y1','y2','sa','sb','sc','z41','z42','z51','z52','z61','z71','x2','x7') ORDER BY id)")" \
    "sa=0/0,sb=380.00/1,sc=50.5/0,x2=99.996/0,x7=100.00/0,y1=350.00/1,y2=0.00/1,z41=0.00/1,z42=100.00/1,z51=50.00/1,z52=0.00/1,z61=70.00/0,z71=0/0"
expect "V0020 leaves updated_at and version" \
    "$(q "$old" "SELECT count(*) FROM bills WHERE updated_at <> '$T' OR version <> 1")" "0"

# -- V0021 -----------------------------------------------------------------
apply "$old" 21 21
expect "V0021 counter postings" \
    "$(q "$old" "SELECT group_concat(branch_id || '|' || ref_type || '|' || ref_id || '|' || party_type || '|' || debit || '|' || credit || '|' || at, char(10)) FROM (SELECT * FROM account_ledger WHERE notes = 'Double-entry counter posting (ledger backfill)' ORDER BY branch_id, ref_type, ref_id)")" \
    "b1|EXPENSE|e2|EXPENSE|75.50|0|2024-06-06T10:00:00.000Z
b1|EXPENSE_CANCEL|e3|EXPENSE|0|20.00|2024-06-06T11:00:00.000Z
b1|GRN|g1|PURCHASES|1000.00|0|2024-06-01T10:00:00.000Z
b1|PURCHASE_RETURN|pr1|PURCHASES|0|236.00|2024-06-07T10:00:00.000Z
b1|SALE|v1|INCOME|0|500.00|2024-06-02T10:00:00.000Z
b1|SALE|x1|INCOME|0|250.00|2024-04-05T08:00:00.000Z
b1|SALE|x3|INCOME|0|80.00|2024-04-05T08:02:00.000Z
b1|SALE|x4|INCOME|0|60.00|2024-04-05T08:03:00.000Z
b1|SALE|x8|INCOME|0|45.50|2024-04-05T08:07:00.000Z
b1|SALE|z71|INCOME|0|10.00|2024-05-02T09:30:00.000Z
b1|SALE_CANCEL|v3|INCOME|500.00|0|2024-06-04T11:30:00.000Z
b1|SALE_RETURN|ra|INCOME|0|120.00|2024-04-03T09:00:00.000Z
b1|SALE_RETURN|rc|INCOME|0|29.50|2024-04-03T09:20:00.000Z
b1|SALE_RETURN|yr3|INCOME|0|60.00|2024-04-07T08:01:00.000Z
b2|GRN|g1|PURCHASES|10.00|0|2024-06-01T10:00:00.000Z
b2|SALE|x7|INCOME|0|200.00|2024-04-05T08:06:00.000Z"
expect "V0021 every document voucher balances afterwards" \
    "$(q "$old" "SELECT count(*) FROM (SELECT 1 FROM account_ledger WHERE ref_id IS NOT NULL AND ref_type IN ('SALE','SALE_CANCEL','SALE_RETURN','GRN','PURCHASE_RETURN','PURCHASE_RETURN_CANCEL','EXPENSE','EXPENSE_CANCEL') GROUP BY branch_id, ref_type, ref_id HAVING abs(SUM(CAST(debit AS REAL)) - SUM(CAST(credit AS REAL))) >= 0.01)")" "0"
expect "V0021 leaves the 0.004 voucher, receipts and rows without ref_id alone" \
    "$(q "$old" "SELECT count(*) FROM account_ledger WHERE ref_id IN ('v2','r1') OR ref_id IS NULL")" "4"
expect "V0021 row bookkeeping" \
    "$(q "$old" "SELECT count(*) FROM account_ledger WHERE notes = 'Double-entry counter posting (ledger backfill)' AND party_id IS NULL AND user_id IS NULL AND server_rev IS NULL AND dirty = 1 AND created_at = at")" "16"
expect "V0021 index" \
    "$(q "$old" "SELECT group_concat(name, ',') FROM pragma_index_info('idx_account_ledger_nominal')")" "branch_id,party_type,at"

h='[0-9a-f]'
h4="$h$h$h$h"
uuid_glob="$h4$h4-$h4-$h4-$h4-$h4$h4$h4"
expect "repair rows carry random ids of the UUID shape, all distinct" \
    "$(q "$old" "SELECT count(*), count(DISTINCT id), sum(id GLOB '$uuid_glob') FROM account_ledger WHERE notes LIKE '%backfill)'")" "21|21|21"
expect "old-shape database keeps its foreign keys" "$(q "$old" "PRAGMA foreign_key_check")" ""

# ---------------------------------------------------------------------------
# V0026: the sale rows of a store at V0025 get the cost the goods came in at
# ---------------------------------------------------------------------------

costs="$work/costs.db"
apply "$costs" 1 25
sqlite3 "$costs" "
    INSERT INTO branches (id, name, code, created_at, updated_at) VALUES ('b1', 'Main', 'MAIN', '$T', '$T');
    INSERT INTO products (id, branch_id, name, hsn_code, gst_rate, base_unit, conv_pack_to_base, created_at, updated_at)
        VALUES ('p1', 'b1', 'Tablet', '3004', '12', 'tab', 10, '$T', '$T');
    INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, ptr, gst_rate, created_at, updated_at) VALUES
        ('grn', 'b1', 'p1', 'G', '2028-01-31', '100', '15', '12', '$T', '$T'),
        ('opening', 'b1', 'p1', 'O', '2028-01-31', '100', '7.5', '12', '$T', '$T'),
        ('none', 'b1', 'p1', 'N', '2028-01-31', '100', '3', '12', '$T', '$T');
    INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, qty_delta, rate, at, created_at) VALUES
        ('g2', 'b1', 'p1', 'grn', 'GRN', 'x', 5, '11', '2026-05-02T00:00:00.000Z', '$T'),
        ('g1', 'b1', 'p1', 'grn', 'GRN', 'x', 5, '9.5', '2026-05-01T00:00:00.000Z', '$T'),
        ('o1', 'b1', 'p1', 'opening', 'OPENING', 'opening', 5, '7.5', '2026-05-01T00:00:00.000Z', '$T'),
        ('s1', 'b1', 'p1', 'grn', 'SALE', 'bill', -2, '12', '2026-05-03T00:00:00.000Z', '$T'),
        ('c1', 'b1', 'p1', 'grn', 'SALE_CANCEL', 'bill', 2, '12', '2026-05-04T00:00:00.000Z', '$T'),
        ('s2', 'b1', 'p1', 'opening', 'SALE', 'bill2', -1, '12', '2026-05-03T00:00:00.000Z', '$T'),
        ('r2', 'b1', 'p1', 'opening', 'SALE_RETURN', 'ret', 1, '12', '2026-05-05T00:00:00.000Z', '$T'),
        ('s3', 'b1', 'p1', 'none', 'SALE', 'bill3', -1, '12', '2026-05-03T00:00:00.000Z', '$T'),
        ('a1', 'b1', 'p1', 'grn', 'ADJUSTMENT', 'adj', -1, NULL, '2026-05-06T00:00:00.000Z', '$T');"
apply "$costs" 26 26
expect "V0026 sale rows cost what their batch came in at first, else its rate; other rows none" \
    "$(q "$costs" "SELECT group_concat(id || '=' || COALESCE(cost, '-'), ',') FROM (SELECT id, cost FROM stock_ledger ORDER BY id)")" \
    "a1=-,c1=9.5,g1=-,g2=-,o1=-,r2=7.5,s1=9.5,s2=7.5,s3=3"

# ---------------------------------------------------------------------------
# A failing repair rolls back as a whole (foreign keys are enforced)
# ---------------------------------------------------------------------------

broken="$work/broken.db"
apply "$broken" 1 20
sqlite3 "$broken" "
    INSERT INTO branches (id, name, code, created_at, updated_at) VALUES ('b1', 'Main', 'MAIN', '$T', '$T');
    PRAGMA foreign_keys=OFF;
    INSERT INTO account_ledger (id, branch_id, party_type, ref_type, ref_id, debit, credit, at, created_at)
        VALUES ('orphan', 'gone', 'SUPPLIER', 'GRN', 'g9', '0', '5', '$T', '$T');"
if apply_quiet "$broken" 21 21; then
    fail "V0021 inserting a row for a missing branch should fail"
else
    expect "V0021 fails on the foreign key" "$(grep -c 'FOREIGN KEY constraint failed' "$work/apply-error")" "1"
    expect "failed V0021 left nothing behind" \
        "$(q "$broken" "SELECT count(*) FROM account_ledger")|$(q "$broken" "SELECT count(*) FROM sqlite_master WHERE name = 'idx_account_ledger_nominal'")" "1|0"
fi

echo "$checks checks, $failures failed"
[ "$failures" -eq 0 ]
