-- V0026__sale_cost
-- Adds stock_ledger.cost: on the rows of a sale, a sale cancellation and a
-- sales return, the purchase cost of one base unit of the goods moved as it
-- stood when the row was posted (decimal text); NULL on rows of every other
-- kind. The cost of goods sold is valued from it, so a later change of a
-- batch's purchase rate does not move a past period.
ALTER TABLE stock_ledger ADD COLUMN cost TEXT;

-- Rows posted before: the rate the batch came in at (its first receiving
-- row, a GRN or its opening stock), else the batch's purchase rate as it
-- stands.
UPDATE stock_ledger
SET cost = COALESCE(
    (SELECT r.rate FROM stock_ledger r
     WHERE r.branch_id = stock_ledger.branch_id
       AND r.product_id = stock_ledger.product_id
       AND r.batch_id = stock_ledger.batch_id
       AND r.ref_type IN ('GRN', 'OPENING')
       AND r.rate IS NOT NULL
     ORDER BY r.at, r.rowid
     LIMIT 1),
    (SELECT b.ptr FROM batches b WHERE b.id = stock_ledger.batch_id))
WHERE ref_type IN ('SALE', 'SALE_CANCEL', 'SALE_RETURN');
