-- V0012__purchase_orders
-- Creates purchase orders: purchase_orders and purchase_order_lines, with
-- their indexes. Adds grn_lines.po_line_id (the purchase-order line a GRN
-- line fulfils; not enforced as a foreign key) with idx_grn_lines_po_line.

CREATE TABLE purchase_orders (
    id                     TEXT PRIMARY KEY,
    branch_id              TEXT NOT NULL REFERENCES branches(id),
    po_no                  TEXT NOT NULL,
    po_date                TEXT NOT NULL,
    supplier_id            TEXT NOT NULL REFERENCES suppliers(id),
    expected_delivery_date TEXT,
    notes                  TEXT,
    status                 TEXT NOT NULL DEFAULT 'PENDING', -- PENDING | PARTIAL | COMPLETED | CANCELLED
    total_estimated_value  TEXT NOT NULL DEFAULT '0',
    created_at             TEXT NOT NULL,
    updated_at             TEXT NOT NULL,
    deleted_at             TEXT,
    user_id                TEXT REFERENCES users(id),
    dirty                  INTEGER NOT NULL DEFAULT 1,
    server_rev             TEXT
);

CREATE UNIQUE INDEX uq_purchase_orders_no
    ON purchase_orders(branch_id, po_no)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_po_supplier
    ON purchase_orders(branch_id, supplier_id, status);

CREATE INDEX idx_po_status
    ON purchase_orders(branch_id, status, po_date);

-- Quantities are whole packs, not base units.
CREATE TABLE purchase_order_lines (
    id           TEXT PRIMARY KEY,
    po_id        TEXT NOT NULL REFERENCES purchase_orders(id),
    line_no      INTEGER NOT NULL,
    product_id   TEXT NOT NULL REFERENCES products(id),
    ordered_qty  INTEGER NOT NULL,
    received_qty INTEGER NOT NULL DEFAULT 0,
    pack_rate    TEXT,
    notes        TEXT,
    created_at   TEXT NOT NULL
);

CREATE INDEX idx_po_lines_po
    ON purchase_order_lines(po_id);

CREATE INDEX idx_po_lines_product
    ON purchase_order_lines(product_id);

ALTER TABLE grn_lines ADD COLUMN po_line_id TEXT;

CREATE INDEX idx_grn_lines_po_line
    ON grn_lines(po_line_id);
