-- V0025__stock_balance_tables
-- Creates the two tables kept beside the stock ledger, stock_balances (one
-- row per batch) and product_stock (one row per product), their indexes, and
-- the indexes on products and batches the stock screens and the reorder
-- suggestion read. Several statements name these indexes with INDEXED BY,
-- which SQLite refuses outright when the index is missing. Earlier builds
-- created all of them at every start outside the numbered files, so a store
-- may hold them already (IF NOT EXISTS). Drops three indexes they replaced.
--
-- The rows are derived: the program fills both tables from batches,
-- products and the ledger at start-up when they are empty or out of step,
-- and its triggers keep them in step with every write afterwards.

-- One row per batch:
--   qty        the sum of the batch's stock_ledger rows
--   live       1 when the batch and its product are both live (not deleted)
--   conv       the product's effective pack-to-base factor
--   mrp, ptr   the batch's texts as stored
--   expiry_jd  julianday(expiry_date), NULL when SQLite cannot read the date
--   schedule   the product's schedule
--   rack_key   the batch's rack, else its product's default rack
CREATE TABLE IF NOT EXISTS stock_balances (
    batch_id TEXT NOT NULL PRIMARY KEY,
    branch_id TEXT NOT NULL,
    product_id TEXT NOT NULL,
    qty INTEGER NOT NULL,
    live INTEGER NOT NULL,
    conv INTEGER NOT NULL,
    mrp TEXT,
    ptr TEXT,
    expiry_jd REAL,
    schedule TEXT,
    rack_key TEXT
) WITHOUT ROWID;

-- A product's stock over its live batches (product_stock.live_qty).
CREATE INDEX IF NOT EXISTS idx_stock_balances_product_live ON stock_balances(product_id, live, qty);
-- Every batch's purchase rate in batch order, narrow: goods sold over a
-- period are valued in one pass over it. A sale changes only the quantity,
-- so it never writes here.
CREATE INDEX IF NOT EXISTS idx_stock_balances_batch_ptr ON stock_balances(batch_id, ptr);
-- Everything the stock summary reads of a batch in stock, so that it reads
-- the index alone.
CREATE INDEX IF NOT EXISTS idx_stock_balances_in_stock_v2 ON stock_balances(branch_id, product_id, qty, conv,
    mrp, ptr, expiry_jd, live) WHERE qty > 0 AND live = 1;
-- The stock list walks batches in expiry order: all live ones, those in
-- stock, those of one schedule, those of one rack.
CREATE INDEX IF NOT EXISTS idx_stock_balances_expiry ON stock_balances(branch_id, live, expiry_jd);
CREATE INDEX IF NOT EXISTS idx_stock_balances_in_stock_expiry ON stock_balances(branch_id, expiry_jd)
    WHERE qty > 0 AND live = 1;
CREATE INDEX IF NOT EXISTS idx_stock_balances_schedule ON stock_balances(branch_id, live, schedule, expiry_jd);
CREATE INDEX IF NOT EXISTS idx_stock_balances_rack ON stock_balances(branch_id, live, rack_key, expiry_jd);

-- One row per product:
--   qty       the sum of all its stock-ledger rows in its branch (every
--             batch, whatever its state)
--   level     the reorder level that counts (the product's
--             reorder_level_base while it is live and active, else 0)
--   live_qty  the sum of the balances of its live batches: its
--             stock_balances rows with live = 1
--   last_ptr  the ptr, as stored, of its newest live batch in its branch
--             (the latest created_at, of equal times the greatest ptr);
--             NULL when it has no live batch there
CREATE TABLE IF NOT EXISTS product_stock (
    product_id TEXT NOT NULL PRIMARY KEY,
    branch_id TEXT NOT NULL,
    qty INTEGER NOT NULL,
    level INTEGER NOT NULL,
    live_qty INTEGER NOT NULL,
    last_ptr TEXT
) WITHOUT ROWID;

-- Products below their reorder level, counted from the index alone.
CREATE INDEX IF NOT EXISTS idx_product_stock_low ON product_stock(branch_id) WHERE level > 0 AND qty < level;
-- The products the reorder suggestion lists (stock over the live batches
-- below the level), in id order, with both figures it reads; the level too,
-- so that the condition is checked from the index alone.
CREATE INDEX IF NOT EXISTS idx_product_stock_reorder ON product_stock(branch_id, product_id, live_qty,
    last_ptr, level) WHERE level > 0 AND live_qty < level;

-- Live batches by product and age, with their purchase rate: a product's
-- newest rate (product_stock.last_ptr) from the index alone.
CREATE INDEX IF NOT EXISTS idx_batches_product_newest_v2 ON batches(branch_id, product_id, created_at, ptr,
    deleted_at) WHERE deleted_at IS NULL;

-- The products the reorder suggestion may list, with every column it reads,
-- in id order: the suggestion reads this index alone instead of every row
-- of the products table.
CREATE INDEX IF NOT EXISTS idx_products_suggestion ON products(branch_id, id, name, generic_name,
    manufacturer, base_unit, reorder_level_base, default_supplier_id, conv_pack_to_base, is_active, deleted_at)
    WHERE deleted_at IS NULL AND is_active = 1 AND reorder_level_base > 0;
-- The products with a reorder level, for the low-stock count.
CREATE INDEX IF NOT EXISTS idx_products_reorder ON products(branch_id, is_active, reorder_level_base)
    WHERE deleted_at IS NULL AND reorder_level_base > 0;

-- Replaced by idx_stock_balances_product_live, idx_stock_balances_in_stock_v2
-- and idx_batches_product_newest_v2.
DROP INDEX IF EXISTS idx_stock_balances_product;
DROP INDEX IF EXISTS idx_stock_balances_in_stock;
DROP INDEX IF EXISTS idx_batches_product_newest;
