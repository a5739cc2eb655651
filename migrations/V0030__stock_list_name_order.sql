-- V0030__stock_list_name_order
-- Gives each stock balance row its product's name (stock_balances.name,
-- kept by the program's triggers as the other copies of the product are),
-- and replaces the two indexes the stock list walks by expiry with ones
-- that also order a day's batches by that name, as the list shows them.
-- Without it a page of the list read every batch of its first expiry day
-- (a lot that expired at once can be tens of thousands) to sort them by
-- name; with it the page's first rows by name come first.

ALTER TABLE stock_balances ADD COLUMN name TEXT;

UPDATE stock_balances SET name = (SELECT p.name FROM products p WHERE p.id = stock_balances.product_id);

-- All live batches, and those in stock, by expiry then product name.
CREATE INDEX IF NOT EXISTS idx_stock_balances_expiry_name ON stock_balances(branch_id, live, expiry_jd,
    name COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_stock_balances_in_stock_expiry_name ON stock_balances(branch_id, expiry_jd,
    name COLLATE NOCASE) WHERE qty > 0 AND live = 1;

-- Replaced by the two above.
DROP INDEX IF EXISTS idx_stock_balances_expiry;
DROP INDEX IF EXISTS idx_stock_balances_in_stock_expiry;
