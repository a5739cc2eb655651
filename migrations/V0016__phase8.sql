-- V0016__phase8
-- Creates stock_adjustments, stock_adjustment_lines, fy_closures,
-- cold_chain_logs and assets, with their indexes.

CREATE TABLE stock_adjustments (
    id              TEXT PRIMARY KEY,
    branch_id       TEXT NOT NULL REFERENCES branches(id),
    adjustment_no   TEXT NOT NULL,
    adjustment_date TEXT NOT NULL,
    reason          TEXT NOT NULL,                        -- CYCLE_COUNT | TRANSFER | EXPIRY_WRITEOFF | DAMAGE | OPENING | OTHER
    notes           TEXT,
    status          TEXT NOT NULL DEFAULT 'POSTED',       -- POSTED | CANCELLED
    created_at      TEXT NOT NULL,
    updated_at      TEXT NOT NULL,
    deleted_at      TEXT,
    user_id         TEXT REFERENCES users(id),
    dirty           INTEGER NOT NULL DEFAULT 1,
    server_rev      TEXT
);

CREATE UNIQUE INDEX uq_stock_adj_no
    ON stock_adjustments(branch_id, adjustment_no)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_stock_adj_date
    ON stock_adjustments(branch_id, adjustment_date);

CREATE INDEX idx_stock_adj_reason
    ON stock_adjustments(branch_id, reason, adjustment_date);

CREATE TABLE stock_adjustment_lines (
    id            TEXT PRIMARY KEY,
    adjustment_id TEXT NOT NULL REFERENCES stock_adjustments(id),
    line_no       INTEGER NOT NULL,
    product_id    TEXT NOT NULL REFERENCES products(id),
    batch_id      TEXT NOT NULL REFERENCES batches(id),
    counted_qty   INTEGER,
    delta_base    INTEGER NOT NULL,
    rate_per_base TEXT,
    notes         TEXT,
    created_at    TEXT NOT NULL
);

CREATE INDEX idx_stock_adj_lines_adj
    ON stock_adjustment_lines(adjustment_id);

CREATE INDEX idx_stock_adj_lines_batch
    ON stock_adjustment_lines(batch_id);

CREATE TABLE fy_closures (
    id            TEXT PRIMARY KEY,
    branch_id     TEXT NOT NULL REFERENCES branches(id),
    fy_label      TEXT NOT NULL,
    closed_at     TEXT NOT NULL,
    closed_by     TEXT REFERENCES users(id),
    snapshot_json TEXT NOT NULL,
    notes         TEXT,
    created_at    TEXT NOT NULL,
    dirty         INTEGER NOT NULL DEFAULT 1,
    server_rev    TEXT
);

CREATE UNIQUE INDEX uq_fy_closures_label
    ON fy_closures(branch_id, fy_label);

-- Fridge temperature readings; outside 2..8 C is an alarm.
CREATE TABLE cold_chain_logs (
    id            TEXT PRIMARY KEY,
    branch_id     TEXT NOT NULL REFERENCES branches(id),
    fridge_label  TEXT NOT NULL,
    temperature_c TEXT NOT NULL,
    recorded_at   TEXT NOT NULL,
    recorded_by   TEXT,
    is_alarm      INTEGER NOT NULL DEFAULT 0,
    notes         TEXT,
    created_at    TEXT NOT NULL,
    dirty         INTEGER NOT NULL DEFAULT 1,
    server_rev    TEXT
);

CREATE INDEX idx_cold_chain_at
    ON cold_chain_logs(branch_id, recorded_at);

CREATE INDEX idx_cold_chain_fridge
    ON cold_chain_logs(branch_id, fridge_label, recorded_at);

CREATE TABLE assets (
    id               TEXT PRIMARY KEY,
    branch_id        TEXT NOT NULL REFERENCES branches(id),
    asset_no         TEXT NOT NULL,
    name             TEXT NOT NULL,
    category         TEXT NOT NULL,                       -- FURNITURE | COMPUTER | REFRIGERATOR | VEHICLE | OTHER
    purchase_date    TEXT NOT NULL,
    purchase_cost    TEXT NOT NULL,
    depreciation_pct TEXT NOT NULL DEFAULT '0',
    location         TEXT,
    serial_no        TEXT,
    notes            TEXT,
    is_active        INTEGER NOT NULL DEFAULT 1,
    disposed_at      TEXT,
    created_at       TEXT NOT NULL,
    updated_at       TEXT NOT NULL,
    deleted_at       TEXT,
    user_id          TEXT REFERENCES users(id),
    dirty            INTEGER NOT NULL DEFAULT 1,
    server_rev       TEXT
);

CREATE UNIQUE INDEX uq_assets_no
    ON assets(branch_id, asset_no)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_assets_category
    ON assets(branch_id, category, is_active);
