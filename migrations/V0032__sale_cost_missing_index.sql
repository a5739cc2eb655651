-- V0032__sale_cost_missing_index
-- The stock rows of a sale, a sale cancellation or a sales return that
-- carry no cost: rows that a program of a release before V0026 wrote while
-- it still had the store open after an upgrade. Every start gives them the
-- cost that V0026 gave the rows posted before it; this index, empty while
-- every such row has its cost, lets a start find them without reading the
-- ledger. No row a bill of this release writes lands in it.
CREATE INDEX IF NOT EXISTS idx_stock_ledger_cost_missing ON stock_ledger(batch_id)
WHERE cost IS NULL AND ref_type IN ('SALE', 'SALE_CANCEL', 'SALE_RETURN');
