-- V0013__purchase_returns
-- Creates purchase returns (debit notes): purchase_returns and
-- purchase_return_lines, with their indexes.

CREATE TABLE purchase_returns (
    id             TEXT PRIMARY KEY,
    branch_id      TEXT NOT NULL REFERENCES branches(id),
    return_no      TEXT NOT NULL,
    return_date    TEXT NOT NULL,
    supplier_id    TEXT NOT NULL REFERENCES suppliers(id),
    grn_id         TEXT REFERENCES grns(id),
    reason         TEXT NOT NULL,                         -- EXPIRY | DAMAGE | WRONG_DELIVERY | SURPLUS | OTHER
    notes          TEXT,
    subtotal       TEXT NOT NULL DEFAULT '0',
    cgst_amount    TEXT NOT NULL DEFAULT '0',
    sgst_amount    TEXT NOT NULL DEFAULT '0',
    igst_amount    TEXT NOT NULL DEFAULT '0',
    grand_total    TEXT NOT NULL DEFAULT '0',
    is_inter_state INTEGER NOT NULL DEFAULT 0,
    status         TEXT NOT NULL DEFAULT 'POSTED',        -- POSTED | CANCELLED
    created_at     TEXT NOT NULL,
    updated_at     TEXT NOT NULL,
    deleted_at     TEXT,
    user_id        TEXT REFERENCES users(id),
    dirty          INTEGER NOT NULL DEFAULT 1,
    server_rev     TEXT
);

CREATE UNIQUE INDEX uq_purchase_returns_no
    ON purchase_returns(branch_id, return_no)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_pr_supplier
    ON purchase_returns(branch_id, supplier_id, return_date);

CREATE INDEX idx_pr_grn
    ON purchase_returns(grn_id);

CREATE INDEX idx_pr_date
    ON purchase_returns(branch_id, return_date);

CREATE TABLE purchase_return_lines (
    id                 TEXT PRIMARY KEY,
    purchase_return_id TEXT NOT NULL REFERENCES purchase_returns(id),
    line_no            INTEGER NOT NULL,
    grn_line_id        TEXT REFERENCES grn_lines(id),
    product_id         TEXT NOT NULL REFERENCES products(id),
    batch_id           TEXT NOT NULL REFERENCES batches(id),
    pack_qty           INTEGER NOT NULL,
    base_qty           INTEGER NOT NULL,
    pack_rate          TEXT NOT NULL,
    gst_rate           TEXT NOT NULL,
    taxable_amount     TEXT NOT NULL,
    cgst_amount        TEXT NOT NULL,
    sgst_amount        TEXT NOT NULL,
    igst_amount        TEXT NOT NULL,
    line_total         TEXT NOT NULL,
    created_at         TEXT NOT NULL
);

CREATE INDEX idx_pr_lines_pr
    ON purchase_return_lines(purchase_return_id);

CREATE INDEX idx_pr_lines_grn_line
    ON purchase_return_lines(grn_line_id);

CREATE INDEX idx_pr_lines_batch
    ON purchase_return_lines(batch_id);
