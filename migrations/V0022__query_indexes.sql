-- V0022__query_indexes
-- Creates the indexes the program's statements rely on beyond those of the
-- tables' own files: several statements name one with INDEXED BY, which
-- SQLite refuses outright when the index is missing. Earlier builds created
-- these at every start outside the numbered files, so a store may hold them
-- already (IF NOT EXISTS). Drops three indexes they replaced.

-- A product's live batches, and a batch's stock as a sum read from the index
-- alone: the product list's stock filter and the barcode lookup's stock
-- order ask for both per product.
CREATE INDEX IF NOT EXISTS idx_batches_product_live ON batches(product_id, deleted_at);
CREATE INDEX IF NOT EXISTS idx_stock_ledger_batch_qty ON stock_ledger(batch_id, qty_delta);

-- The voucher and cheque lists page newest first by business date, then
-- newest created: with the creation time in the index the planner walks it
-- backwards and stops at the page's end instead of sorting the whole range.
CREATE INDEX IF NOT EXISTS idx_receipts_date_created ON receipts(branch_id, receipt_date, created_at);
CREATE INDEX IF NOT EXISTS idx_payments_date_created ON payments(branch_id, payment_date, created_at);
CREATE INDEX IF NOT EXISTS idx_expenses_date_created ON expenses(branch_id, expense_date, created_at);
CREATE INDEX IF NOT EXISTS idx_journal_vouchers_date_created ON journal_vouchers(branch_id, voucher_date,
    created_at);
CREATE INDEX IF NOT EXISTS idx_pdc_date_created ON post_dated_cheques(branch_id, cheque_date, created_at);

-- Reports read the posted bills of one type over a period.
CREATE INDEX IF NOT EXISTS idx_bills_posted_type_date ON bills(branch_id, bill_type, bill_date)
    WHERE deleted_at IS NULL AND status = 'POSTED';

-- The statements sum the accounts' money before or after a day (the trial
-- balance) and value the stock moved over a period by kind of movement
-- (goods sold, a past day's stock), from the index alone. The cash and bank
-- books walk one account's rows by time and, within the same instant, by
-- creation: in that order here, they need no sort. One index serves both,
-- so that a bill pays for one; it replaces the two that did so apart.
DROP INDEX IF EXISTS idx_account_ledger_type_at_money;
DROP INDEX IF EXISTS idx_account_ledger_type_at_created;
CREATE INDEX IF NOT EXISTS idx_account_ledger_type_at_order ON account_ledger(branch_id, party_type, at,
    created_at, party_id, debit, credit);
CREATE INDEX IF NOT EXISTS idx_stock_ledger_type_at_moves ON stock_ledger(branch_id, ref_type, at, batch_id,
    qty_delta);

-- The trial balance lists the parties in name order with their opening
-- balances.
CREATE INDEX IF NOT EXISTS idx_customers_name_order ON customers(branch_id, name, id, opening_balance);
CREATE INDEX IF NOT EXISTS idx_suppliers_name_order ON suppliers(branch_id, name, id, opening_balance);

-- A product's latest stock row of one kind (its last sale) in one seek.
CREATE INDEX IF NOT EXISTS idx_stock_ledger_product_kind_at ON stock_ledger(branch_id, product_id, ref_type, at);

-- A bill's live lines by their recorded schedule (the Schedule H register,
-- doctor-wise Schedule H bills), and the few narcotic products the narcotic
-- register starts from.
CREATE INDEX IF NOT EXISTS idx_bill_lines_bill_schedule ON bill_lines(bill_id, schedule)
    WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_products_narcotic ON products(branch_id) WHERE is_narcotic = 1;

-- The maker and salt of each product sold, which the sales breakdowns group
-- by, from the index alone: sought by id, or all of them in one pass over
-- the index's narrow rows.
CREATE INDEX IF NOT EXISTS idx_products_id_groups ON products(id, manufacturer, generic_name);

-- The money columns of the posted bills by type and date, read from the
-- index alone by the day book, the day-by-day and the hourly totals (the
-- filter's own columns are in it too: the planner reads the table for any
-- column it lacks).
CREATE INDEX IF NOT EXISTS idx_bills_posted_money ON bills(branch_id, bill_type, bill_date, payment_mode,
    grand_total, payment_received, payment_change, credit_due, created_at, deleted_at, status)
    WHERE deleted_at IS NULL AND status = 'POSTED';

-- The live posted bills still owed, with what the customer ageing reads of
-- them (its filter's columns too, so the table is never read): the few bills
-- with credit due, never every bill. The WHERE is the ageing statement's own
-- terms, word for word, so the planner takes this index for it.
DROP INDEX IF EXISTS idx_bills_credit_due;
CREATE INDEX IF NOT EXISTS idx_bills_credit_due_cover ON bills(branch_id, customer_id, bill_date, credit_due,
    deleted_at, status) WHERE deleted_at IS NULL AND status = 'POSTED' AND CAST(credit_due AS REAL) > 0;

-- A customer's name, phone and e-mail by id in one seek, without the table:
-- the ageing reads them once per customer owing.
CREATE INDEX IF NOT EXISTS idx_customers_id_texts ON customers(id, name, phone, email);
