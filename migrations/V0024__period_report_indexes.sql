-- V0024__period_report_indexes
-- Creates the indexes the year reports and GST returns read a period's
-- posted bills and their lines from without reading the tables: a year of
-- a big store is a hundred and sixty thousand bills of half a million lines,
-- and each row looked up in a table costs a seek into rows several times
-- wider than what the reports take of them.

-- The posted bills by type, date and number, with what the tax summaries
-- and returns read of each: its id (their lines' key), the buyer and the
-- name typed on the bill, the inter-state flag and the grand total. The
-- registers list bills in this order, so they need no sort.
CREATE INDEX IF NOT EXISTS idx_bills_posted_period ON bills(branch_id, bill_type, bill_date, bill_no, id,
    customer_id, is_inter_state, grand_total, customer_name_snapshot)
    WHERE deleted_at IS NULL AND status = 'POSTED';

-- A bill's live lines in line order with their product, rate, quantities
-- and amounts: all the tax summaries and returns read of a line.
CREATE INDEX IF NOT EXISTS idx_bill_lines_period ON bill_lines(bill_id, line_no, product_id, gst_rate, pack_qty,
    base_qty, taxable_amount, cgst_amount, sgst_amount, igst_amount, line_total)
    WHERE deleted_at IS NULL;

-- A bill's live Schedule H and H1 lines in line order, with what the
-- Schedule H register lists of them (its filter word for word, so the
-- planner takes this index for it).
CREATE INDEX IF NOT EXISTS idx_bill_lines_schedule_h ON bill_lines(bill_id, line_no, branch_id, schedule,
    product_id, batch_no, expiry_date, pack_qty, pack_rate, line_total)
    WHERE deleted_at IS NULL AND schedule IN ('H', 'H1');
