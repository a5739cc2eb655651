-- V0029__sale_cost_index
-- The stock rows by kind and time with their batch and quantity
-- (idx_stock_ledger_type_at_moves) also carry the cost a sale, a sale
-- cancellation or a sales return recorded (V0026): the cost of goods sold
-- over a period is then read from the index alone instead of from each
-- row. The index keeps its name and its leading columns, so every
-- statement that read it reads it as before; rows of other kinds hold no
-- cost (NULL), which takes one byte.
DROP INDEX IF EXISTS idx_stock_ledger_type_at_moves;
CREATE INDEX idx_stock_ledger_type_at_moves ON stock_ledger(branch_id, ref_type, at, batch_id, qty_delta, cost);
