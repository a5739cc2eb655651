-- V0003__purchase
-- Creates goods received notes: grns and grn_lines, with their indexes.

CREATE TABLE grns (
    id                    TEXT PRIMARY KEY,
    branch_id             TEXT NOT NULL,
    grn_no                TEXT NOT NULL,
    supplier_id           TEXT NOT NULL REFERENCES suppliers(id),
    supplier_invoice_no   TEXT NOT NULL,
    supplier_invoice_date TEXT NOT NULL,
    ref_no                TEXT,
    is_inter_state        INTEGER NOT NULL DEFAULT 0,
    subtotal              TEXT NOT NULL DEFAULT '0',
    discount_amount       TEXT NOT NULL DEFAULT '0',
    taxable_amount        TEXT NOT NULL DEFAULT '0',
    cgst_amount           TEXT NOT NULL DEFAULT '0',
    sgst_amount           TEXT NOT NULL DEFAULT '0',
    igst_amount           TEXT NOT NULL DEFAULT '0',
    round_off             TEXT NOT NULL DEFAULT '0',
    grand_total           TEXT NOT NULL DEFAULT '0',
    payment_terms_days    INTEGER NOT NULL DEFAULT 0,
    due_date              TEXT,
    status                TEXT NOT NULL DEFAULT 'POSTED', -- DRAFT | POSTED | CANCELLED
    notes                 TEXT,
    created_at            TEXT NOT NULL,
    updated_at            TEXT NOT NULL,
    deleted_at            TEXT,
    version               INTEGER NOT NULL DEFAULT 1,
    dirty                 INTEGER NOT NULL DEFAULT 1,
    server_rev            TEXT
);

CREATE UNIQUE INDEX uq_grns_no
    ON grns(branch_id, grn_no)
    WHERE deleted_at IS NULL;

-- One GRN per supplier invoice.
CREATE UNIQUE INDEX uq_grns_supplier_invoice
    ON grns(branch_id, supplier_id, supplier_invoice_no)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_grns_supplier
    ON grns(branch_id, supplier_id, supplier_invoice_date DESC);

CREATE INDEX idx_grns_date
    ON grns(branch_id, supplier_invoice_date DESC);

-- grn_lines.po_line_id is added later (V0012).
CREATE TABLE grn_lines (
    id              TEXT PRIMARY KEY,
    grn_id          TEXT NOT NULL REFERENCES grns(id),
    branch_id       TEXT NOT NULL,
    line_no         INTEGER NOT NULL,
    product_id      TEXT NOT NULL REFERENCES products(id),
    batch_id        TEXT NOT NULL REFERENCES batches(id),
    batch_no        TEXT NOT NULL,
    mfg_date        TEXT,
    expiry_date     TEXT NOT NULL,
    pack_qty        INTEGER NOT NULL,
    free_qty_packs  INTEGER NOT NULL DEFAULT 0,
    base_qty        INTEGER NOT NULL,
    free_qty_base   INTEGER NOT NULL DEFAULT 0,
    pack_rate       TEXT NOT NULL,
    mrp             TEXT NOT NULL,
    discount_pct    TEXT NOT NULL DEFAULT '0',
    discount_amount TEXT NOT NULL DEFAULT '0',
    gst_rate        TEXT NOT NULL,
    taxable_amount  TEXT NOT NULL,
    cgst_amount     TEXT NOT NULL DEFAULT '0',
    sgst_amount     TEXT NOT NULL DEFAULT '0',
    igst_amount     TEXT NOT NULL DEFAULT '0',
    line_total      TEXT NOT NULL,
    created_at      TEXT NOT NULL,
    deleted_at      TEXT,
    version         INTEGER NOT NULL DEFAULT 1,
    dirty           INTEGER NOT NULL DEFAULT 1,
    server_rev      TEXT
);

CREATE INDEX idx_grn_lines_grn
    ON grn_lines(grn_id, line_no);

CREATE INDEX idx_grn_lines_product
    ON grn_lines(branch_id, product_id);

CREATE INDEX idx_grn_lines_batch
    ON grn_lines(branch_id, batch_id);
