#!/usr/bin/env bash
# Developer check of the migration scripts with the sqlite3 shell.
#
#   migrations/check.sh            run every check, exit 1 on any failure
#   KEEP=1 migrations/check.sh     keep the scratch databases for inspection
#
# 1. Applies V0001..V0021 to a fresh database, each file in its own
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
expect "number of migration files" "${#files[@]}" "21"

# ---------------------------------------------------------------------------
# 1. Fresh database: all objects present
# ---------------------------------------------------------------------------

fresh="$work/fresh.db"
apply "$fresh" 1 21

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
"

expected_indexes="
uq_branches_code uq_users_username idx_suppliers_branch idx_suppliers_name
idx_customers_branch idx_customers_phone idx_customers_name idx_doctors_branch
idx_doctors_name uq_racks_code idx_products_branch idx_products_name
uq_products_barcode idx_products_schedule uq_batches_natural idx_batches_expiry
idx_batches_product_expiry uq_printer_configs_role uq_invoice_sequences
idx_stock_ledger_lookup idx_stock_ledger_ref idx_stock_ledger_at
idx_account_ledger_party idx_account_ledger_ref idx_audit_log_table
idx_audit_log_at idx_print_queue_status idx_print_queue_doc idx_compliance_warnings
uq_grns_no uq_grns_supplier_invoice idx_grns_supplier idx_grns_date
idx_grn_lines_grn idx_grn_lines_product idx_grn_lines_batch
uq_bills_no idx_bills_date idx_bills_customer idx_bill_lines_bill
idx_bill_lines_product idx_bill_lines_batch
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
idx_account_ledger_nominal
"

sorted() { tr -s ' \n' '\n\n' | sed '/^$/d' | sort; }

expect "tables of a fresh database" \
    "$(q "$fresh" "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'" | sort)" \
    "$(echo "$expected_tables" | sorted)"
expect "indexes of a fresh database" \
    "$(q "$fresh" "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_autoindex_%'" | sort)" \
    "$(echo "$expected_indexes" | sorted)"
expect "no views or triggers" \
    "$(q "$fresh" "SELECT count(*) FROM sqlite_master WHERE type IN ('view','trigger')")" "0"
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

expect "no transaction control, PRAGMA, VACUUM or ATTACH in the files" \
    "$(grep -n -i -E '^[[:space:]]*((BEGIN|COMMIT|ROLLBACK|SAVEPOINT|RELEASE|PRAGMA|VACUUM|ATTACH|DETACH)\b|END[[:space:]]*(;|TRANSACTION))' "${files[@]}")" ""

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
if ! sqlite3 -bail -batch "$old" >"$work/out" 2>&1 <<SQL
PRAGMA foreign_keys=ON;
BEGIN;
INSERT INTO branches (id, name, code, created_at, updated_at) VALUES
    ('b1', 'Main', 'MAIN', '$T', '$T'),
    ('b2', 'Annexe', 'ANX', '$T', '$T');
INSERT INTO suppliers (id, branch_id, name, created_at, updated_at) VALUES
    ('s1', 'b1', 'Distributor', '$T', '$T');
INSERT INTO customers (id, branch_id, name, created_at, updated_at) VALUES
    ('c1', 'b1', 'Returns customer', '$T', '$T'),
    ('c3', 'b1', 'Return credit customer', '$T', '$T'),
    ('c4', 'b1', 'Two open bills', '$T', '$T'),
    ('c5', 'b1', 'Same-day bills', '$T', '$T'),
    ('c6', 'b1', 'No receipts', '$T', '$T'),
    ('c7', 'b1', 'Receipts, nothing open', '$T', '$T');
INSERT INTO products (id, branch_id, name, hsn_code, conv_pack_to_base, created_at, updated_at) VALUES
    ('p10', 'b1', 'Strip of ten', '3004', 10, '$T', '$T'),
    ('p1',  'b1', 'Bottle',       '3004', 1,  '$T', '$T');

-- V0018: purchase orders with received_qty in base units --------------------
INSERT INTO purchase_orders (id, branch_id, po_no, po_date, supplier_id, status, created_at, updated_at, dirty) VALUES
    ('po1', 'b1', 'PO/1', '2024-04-01', 's1', 'PENDING',   '$T', '$T', 0),
    ('po2', 'b1', 'PO/2', '2024-04-01', 's1', 'CANCELLED', '$T', '$T', 0),
    ('po3', 'b1', 'PO/3', '2024-04-01', 's1', 'PARTIAL',   '$T', '$T', 0),
    ('po4', 'b1', 'PO/4', '2024-04-01', 's1', 'PENDING',   '$T', '$T', 0),
    ('po5', 'b1', 'PO/5', '2024-04-01', 's1', 'PARTIAL',   '$T', '$T', 0),
    ('po6', 'b1', 'PO/6', '2024-04-01', 's1', 'PARTIAL',   '$T', '$T', 0);
INSERT INTO purchase_order_lines (id, po_id, line_no, product_id, ordered_qty, received_qty, created_at) VALUES
    ('pol1a', 'po1', 1, 'p10', 5, 25, '$T'),  -- 25 units = 2 packs
    ('pol1b', 'po1', 2, 'p1',  3, 3,  '$T'),  -- one unit a pack: unchanged
    ('pol2',  'po2', 1, 'p10', 1, 10, '$T'),  -- cancelled order, line fully received
    ('pol3',  'po3', 1, 'p10', 2, 20, '$T'),  -- fully received
    ('pol5',  'po5', 1, 'p1',  4, 0,  '$T'),  -- nothing received
    ('pol6',  'po6', 1, 'p10', 1, 7,  '$T');  -- 7 units = 0 packs
-- po4 has no lines

-- V0019: sales-return ledger credits above the original's credit_due --------
INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, customer_id, grand_total, payment_mode, credit_due, status, notes, created_at, updated_at, dirty) VALUES
    ('sa',  'b1', 'INV/24-25/00101', '2024-04-02', 'SALE',   'c1', '120.00', 'CASH',   '0',      'POSTED', 'deliver after 5pm', '2024-04-02T09:00:00.000Z', '$T', 0),
    ('ra',  'b1', 'RET/24-25/00001', '2024-04-03', 'RETURN', 'c1', '120.00', 'CASH',   '0',      'POSTED', '{"lines":[{"orig_line_id":"l1","return_pack_qty":1}],"original_bill_id":"sa","original_bill_no":"INV/24-25/00101","user_note":null}', '2024-04-03T09:00:00.000Z', '$T', 0),
    ('sb',  'b1', 'INV/24-25/00102', '2024-04-02', 'SALE',   'c1', '500.00', 'CREDIT', '500.00', 'CANCELLED', NULL, '2024-04-02T09:10:00.000Z', '$T', 0),
    ('rb',  'b1', 'RET/24-25/00002', '2024-04-03', 'RETURN', 'c1', '120.00', 'CREDIT', '0',      'POSTED', '{"lines":[],"original_bill_id":"sb","original_bill_no":"INV/24-25/00102","user_note":null}', '2024-04-03T09:10:00.000Z', '$T', 0),
    ('sc',  'b1', 'INV/24-25/00103', '2024-04-02', 'SALE',   NULL, '80.00',  'CASH',   '50.5',   'CANCELLED', NULL, '2024-04-02T09:20:00.000Z', '$T', 0),
    ('rc',  'b1', 'RET/24-25/00003', '2024-04-03', 'RETURN', NULL, '80.00',  'CASH',   '0',      'POSTED', '{"lines":[],"original_bill_id":"sc","original_bill_no":"INV/24-25/00103","user_note":null}', '2024-04-03T09:20:00.000Z', '$T', 0),
    ('rx',  'b1', 'RET/24-25/00004', '2024-04-03', 'RETURN', 'c1', '30.00',  'CASH',   '0',      'POSTED', 'legacy free-text return note', '2024-04-03T09:30:00.000Z', '$T', 0);
INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, credit, at, notes, created_at) VALUES
    ('al-sa-cash', 'b1', 'CASH',     NULL, 'SALE',        'sa', '120.00', '0',      '2024-04-02T09:00:00.000Z', 'old', '2024-04-02T09:00:00.000Z'),
    ('al-sa-inc',  'b1', 'INCOME',   NULL, 'SALE',        'sa', '0',      '120.00', '2024-04-02T09:00:00.000Z', 'old', '2024-04-02T09:00:00.000Z'),
    ('al-ra-cust', 'b1', 'CUSTOMER', 'c1', 'SALE_RETURN', 'ra', '0',      '120.00', '2024-04-03T09:00:00.000Z', 'old', '2024-04-03T09:00:00.000Z'),
    ('al-ra-inc',  'b1', 'INCOME',   NULL, 'SALE_RETURN', 'ra', '120.00', '0',      '2024-04-03T09:00:00.000Z', 'old', '2024-04-03T09:00:00.000Z'),
    ('al-rb-cust', 'b1', 'CUSTOMER', 'c1', 'SALE_RETURN', 'rb', '0',      '120.00', '2024-04-03T09:10:00.000Z', 'old', '2024-04-03T09:10:00.000Z'),
    ('al-rb-inc',  'b1', 'INCOME',   NULL, 'SALE_RETURN', 'rb', '120.00', '0',      '2024-04-03T09:10:00.000Z', 'old', '2024-04-03T09:10:00.000Z'),
    ('al-rc-cash', 'b1', 'CASH',     NULL, 'SALE_RETURN', 'rc', '0',      '80.00',  '2024-04-03T09:20:00.000Z', 'old', '2024-04-03T09:20:00.000Z'),
    ('al-rc-inc',  'b1', 'INCOME',   NULL, 'SALE_RETURN', 'rc', '80.00',  '0',      '2024-04-03T09:20:00.000Z', 'old', '2024-04-03T09:20:00.000Z'),
    ('al-rx-cust', 'b1', 'CUSTOMER', 'c1', 'SALE_RETURN', 'rx', '0',      '30.00',  '2024-04-03T09:30:00.000Z', 'old', '2024-04-03T09:30:00.000Z'),
    ('al-rx-inc',  'b1', 'INCOME',   NULL, 'SALE_RETURN', 'rx', '30.00',  '0',      '2024-04-03T09:30:00.000Z', 'old', '2024-04-03T09:30:00.000Z');

-- V0020 step 2: paid sales without their cash or bank leg --------------------
INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, customer_id, grand_total, payment_mode, credit_due, status, deleted_at, created_at, updated_at, dirty) VALUES
    ('x1', 'b1', 'INV/24-25/00001', '2024-04-05', 'SALE',   NULL, '250.00', 'CASH',   '0',      'POSTED',    NULL, '2024-04-05T08:00:00.000Z', '$T', 0),
    ('x2', 'b1', 'INV/24-25/00002', '2024-04-05', 'SALE',   NULL, '100.00', 'CASH',   '99.996', 'POSTED',    NULL, '2024-04-05T08:01:00.000Z', '$T', 0),
    ('x3', 'b1', 'INV/24-25/00003', '2024-04-05', 'SALE',   NULL, '80',     'upi',    '0',      'POSTED',    NULL, '2024-04-05T08:02:00.000Z', '$T', 0),
    ('x4', 'b1', 'INV/24-25/00004', '2024-04-05', 'SALE',   NULL, '60.00',  'CARD',   '0',      'POSTED',    NULL, '2024-04-05T08:03:00.000Z', '$T', 0),
    ('x5', 'b1', 'INV/24-25/00005', '2024-04-05', 'SALE',   NULL, '70.00',  'CASH',   '0',      'CANCELLED', NULL, '2024-04-05T08:04:00.000Z', '$T', 0),
    ('x6', 'b1', 'INV/24-25/00006', '2024-04-05', 'SALE',   NULL, '90.00',  'CASH',   '0',      'POSTED',    '$T', '2024-04-05T08:05:00.000Z', '$T', 0),
    ('x7', 'b2', 'INV/24-25/00007', '2024-04-05', 'SALE',   NULL, '300.00', 'CREDIT', '100.00', 'POSTED',    NULL, '2024-04-05T08:06:00.000Z', '$T', 0),
    ('x8', 'b1', 'INV/24-25/00008', '2024-04-05', 'SALE',   NULL, '45.50',  'MIXED',  '0',      'POSTED',    NULL, '2024-04-05T08:07:00.000Z', '$T', 0);
INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, credit, at, notes, created_at) VALUES
    ('al-x4-bank', 'b1', 'BANK', NULL, 'SALE', 'x4', '60.00', '0', '2024-04-05T08:03:00.000Z', 'old', '2024-04-05T08:03:00.000Z');

-- V0020 step 3: returns against credit sales ---------------------------------
INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, customer_id, grand_total, payment_mode, credit_due, status, notes, created_at, updated_at, dirty) VALUES
    ('y1',  'b1', 'INV/24-25/00201', '2024-04-06', 'SALE',   'c3', '500.00', 'CREDIT', '500.00', 'POSTED', NULL, '2024-04-06T08:00:00.000Z', '$T', 0),
    ('yr1', 'b1', 'RET/24-25/00201', '2024-04-07', 'RETURN', 'c3', '120.00', 'CREDIT', '0', 'POSTED', '{"lines":[],"original_bill_id":"y1","original_bill_no":"INV/24-25/00201","user_note":null}', '2024-04-07T08:00:00.000Z', '$T', 0),
    ('yr2', 'b1', 'RET/24-25/00202', '2024-04-08', 'RETURN', 'c3', '80.00',  'CREDIT', '0', 'POSTED', '{"lines":[],"original_bill_id":"y1","original_bill_no":"INV/24-25/00201","user_note":"second"}', '2024-04-08T08:00:00.000Z', '$T', 0),
    ('y2',  'b1', 'INV/24-25/00202', '2024-04-06', 'SALE',   'c3', '40.00',  'CREDIT', '40',     'POSTED', NULL, '2024-04-06T08:01:00.000Z', '$T', 0),
    ('yr3', 'b1', 'RET/24-25/00203', '2024-04-07', 'RETURN', 'c3', '100.00', 'CREDIT', '0', 'POSTED', '{"lines":[],"original_bill_id":"y2","original_bill_no":"INV/24-25/00202","user_note":null}', '2024-04-07T08:01:00.000Z', '$T', 0);
INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, credit, at, notes, created_at) VALUES
    ('al-y1-cust',  'b1', 'CUSTOMER', 'c3', 'SALE',        'y1',  '500.00', '0',      '2024-04-06T08:00:00.000Z', 'old', '2024-04-06T08:00:00.000Z'),
    ('al-y1-inc',   'b1', 'INCOME',   NULL, 'SALE',        'y1',  '0',      '500.00', '2024-04-06T08:00:00.000Z', 'old', '2024-04-06T08:00:00.000Z'),
    ('al-yr1-cust', 'b1', 'CUSTOMER', 'c3', 'SALE_RETURN', 'yr1', '0',      '120.00', '2024-04-07T08:00:00.000Z', 'old', '2024-04-07T08:00:00.000Z'),
    ('al-yr1-inc',  'b1', 'INCOME',   NULL, 'SALE_RETURN', 'yr1', '120.00', '0',      '2024-04-07T08:00:00.000Z', 'old', '2024-04-07T08:00:00.000Z'),
    ('al-yr2-cust', 'b1', 'CUSTOMER', 'c3', 'SALE_RETURN', 'yr2', '0',      '30',     '2024-04-08T08:00:00.000Z', 'old', '2024-04-08T08:00:00.000Z'),
    ('al-yr2-cash', 'b1', 'CASH',     NULL, 'SALE_RETURN', 'yr2', '0',      '50',     '2024-04-08T08:00:00.000Z', 'old', '2024-04-08T08:00:00.000Z'),
    ('al-yr2-inc',  'b1', 'INCOME',   NULL, 'SALE_RETURN', 'yr2', '80',     '0',      '2024-04-08T08:00:00.000Z', 'old', '2024-04-08T08:00:00.000Z'),
    ('al-yr3-cust', 'b1', 'CUSTOMER', 'c3', 'SALE_RETURN', 'yr3', '0',      '100.00', '2024-04-07T08:01:00.000Z', 'old', '2024-04-07T08:01:00.000Z'),
    ('al-yr3-inc',  'b1', 'INCOME',   NULL, 'SALE_RETURN', 'yr3', '100.00', '0',      '2024-04-07T08:01:00.000Z', 'old', '2024-04-07T08:01:00.000Z');

-- V0020 step 4: receipts made before allocations existed ---------------------
INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, customer_id, grand_total, payment_mode, credit_due, status, created_at, updated_at, dirty) VALUES
    ('z41', 'b1', 'INV/24-25/00301', '2024-04-01', 'SALE', 'c4', '300.00', 'CREDIT', '300.00', 'POSTED', '2024-04-01T12:00:00.000Z', '$T', 0),
    ('z42', 'b1', 'INV/24-25/00302', '2024-04-05', 'SALE', 'c4', '200.00', 'CREDIT', '200.00', 'POSTED', '2024-04-01T11:00:00.000Z', '$T', 0),
    ('z51', 'b1', 'INV/24-25/00401', '2024-05-01', 'SALE', 'c5', '100.00', 'CREDIT', '100.00', 'POSTED', '2024-05-01T10:00:00.000Z', '$T', 0),
    ('z52', 'b1', 'INV/24-25/00402', '2024-05-01', 'SALE', 'c5', '100.00', 'CREDIT', '100.00', 'POSTED', '2024-05-01T09:00:00.000Z', '$T', 0),
    ('z61', 'b1', 'INV/24-25/00501', '2024-05-02', 'SALE', 'c6', '70.00',  'CREDIT', '70.00',  'POSTED', '2024-05-02T09:00:00.000Z', '$T', 0),
    ('z71', 'b1', 'INV/24-25/00601', '2024-05-02', 'SALE', 'c7', '10.00',  'CASH',   '0',      'POSTED', '2024-05-02T09:30:00.000Z', '$T', 0);
INSERT INTO receipts (id, branch_id, receipt_no, receipt_date, customer_id, amount, payment_mode, status, deleted_at, created_at, updated_at) VALUES
    ('rc41', 'b1', 'RCT/1', '2024-04-10', 'c4', '250.00',  'CASH', 'POSTED',    NULL, '$T', '$T'),
    ('rc42', 'b1', 'RCT/2', '2024-04-11', 'c4', '150',     'UPI',  'POSTED',    NULL, '$T', '$T'),
    ('rc43', 'b1', 'RCT/3', '2024-04-12', 'c4', '1000.00', 'CASH', 'CANCELLED', NULL, '$T', '$T'),
    ('rc44', 'b1', 'RCT/4', '2024-04-13', 'c4', '1000.00', 'CASH', 'POSTED',    '$T', '$T', '$T'),
    ('rc51', 'b1', 'RCT/5', '2024-05-03', 'c5', '150.00',  'CASH', 'POSTED',    NULL, '$T', '$T'),
    ('rc71', 'b1', 'RCT/6', '2024-05-03', 'c7', '500.00',  'CASH', 'POSTED',    NULL, '$T', '$T');

-- V0021: vouchers with only one leg ------------------------------------------
INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, credit, at, notes, created_at) VALUES
    ('al-g1',    'b1', 'SUPPLIER',  's1', 'GRN',            'g1', '0',       '1000',  '2024-06-01T10:00:00.000Z', 'old', '2024-06-01T10:00:00.000Z'),
    ('al-g1-b2', 'b2', 'SUPPLIER',  's1', 'GRN',            'g1', '0',       '10',    '2024-06-01T10:00:00.000Z', 'old', '2024-06-01T10:00:00.000Z'),
    ('al-v1',    'b1', 'CUSTOMER',  'c1', 'SALE',           'v1', '500',     '0',     '2024-06-02T10:00:00.000Z', 'old', '2024-06-02T10:00:00.000Z'),
    ('al-v2a',   'b1', 'CUSTOMER',  'c1', 'SALE',           'v2', '100.004', '0',     '2024-06-03T10:00:00.000Z', 'old', '2024-06-03T10:00:00.000Z'),
    ('al-v2b',   'b1', 'INCOME',    NULL, 'SALE',           'v2', '0',       '100',   '2024-06-03T10:00:00.000Z', 'old', '2024-06-03T10:00:00.000Z'),
    ('al-v3a',   'b1', 'CUSTOMER',  'c1', 'SALE_CANCEL',    'v3', '0',       '300',   '2024-06-04T10:00:00.000Z', 'old', '2024-06-04T10:00:00.000Z'),
    ('al-v3b',   'b1', 'CASH',      NULL, 'SALE_CANCEL',    'v3', '0',       '200',   '2024-06-04T11:30:00.000Z', 'old', '2024-06-04T11:30:00.000Z'),
    ('al-e1a',   'b1', 'CASH',      NULL, 'EXPENSE',        'e1', '0',       '75',    '2024-06-05T10:00:00.000Z', 'old', '2024-06-05T10:00:00.000Z'),
    ('al-e1b',   'b1', 'EXPENSE',   NULL, 'EXPENSE',        'e1', '75',      '0',     '2024-06-05T10:00:00.000Z', 'old', '2024-06-05T10:00:00.000Z'),
    ('al-e2',    'b1', 'BANK',      NULL, 'EXPENSE',        'e2', '0',       '75.5',  '2024-06-06T10:00:00.000Z', 'old', '2024-06-06T10:00:00.000Z'),
    ('al-e3',    'b1', 'BANK',      NULL, 'EXPENSE_CANCEL', 'e3', '20',      '0',     '2024-06-06T11:00:00.000Z', 'old', '2024-06-06T11:00:00.000Z'),
    ('al-pr1',   'b1', 'SUPPLIER',  's1', 'PURCHASE_RETURN','pr1','236',     '0',     '2024-06-07T10:00:00.000Z', 'old', '2024-06-07T10:00:00.000Z'),
    ('al-rcp',   'b1', 'CUSTOMER',  'c1', 'RECEIPT',        'r1', '0',       '40',    '2024-06-08T10:00:00.000Z', 'old', '2024-06-08T10:00:00.000Z'),
    ('al-noref', 'b1', 'CUSTOMER',  'c1', 'SALE',           NULL, '40',      '0',     '2024-06-08T10:00:00.000Z', 'old', '2024-06-08T10:00:00.000Z');
COMMIT;
SQL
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
