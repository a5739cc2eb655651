-- V0014__estimates_and_dcs
-- Creates quotations and goods-movement notes: estimates, estimate_lines,
-- delivery_challans and delivery_challan_lines, with their indexes.

CREATE TABLE estimates (
    id                      TEXT PRIMARY KEY,
    branch_id               TEXT NOT NULL REFERENCES branches(id),
    estimate_no             TEXT NOT NULL,
    estimate_date           TEXT NOT NULL,
    valid_till              TEXT,
    customer_id             TEXT REFERENCES customers(id),
    customer_name_snapshot  TEXT,
    customer_phone_snapshot TEXT,
    doctor_id               TEXT REFERENCES doctors(id),
    doctor_name             TEXT,
    notes                   TEXT,
    is_inter_state          INTEGER NOT NULL DEFAULT 0,
    subtotal                TEXT NOT NULL DEFAULT '0',
    discount_amount         TEXT NOT NULL DEFAULT '0',
    taxable_amount          TEXT NOT NULL DEFAULT '0',
    cgst_amount             TEXT NOT NULL DEFAULT '0',
    sgst_amount             TEXT NOT NULL DEFAULT '0',
    igst_amount             TEXT NOT NULL DEFAULT '0',
    round_off               TEXT NOT NULL DEFAULT '0',
    grand_total             TEXT NOT NULL DEFAULT '0',
    status                  TEXT NOT NULL DEFAULT 'DRAFT', -- DRAFT | SENT | CONVERTED | CANCELLED | EXPIRED
    converted_bill_id       TEXT REFERENCES bills(id),
    created_at              TEXT NOT NULL,
    updated_at              TEXT NOT NULL,
    deleted_at              TEXT,
    user_id                 TEXT REFERENCES users(id),
    dirty                   INTEGER NOT NULL DEFAULT 1,
    server_rev              TEXT
);

CREATE UNIQUE INDEX uq_estimates_no
    ON estimates(branch_id, estimate_no)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_estimates_status
    ON estimates(branch_id, status, estimate_date);

CREATE INDEX idx_estimates_customer
    ON estimates(branch_id, customer_id, estimate_date);

CREATE TABLE estimate_lines (
    id              TEXT PRIMARY KEY,
    estimate_id     TEXT NOT NULL REFERENCES estimates(id),
    line_no         INTEGER NOT NULL,
    product_id      TEXT NOT NULL REFERENCES products(id),
    pack_qty        INTEGER NOT NULL,
    base_qty        INTEGER NOT NULL,
    mrp             TEXT NOT NULL DEFAULT '0',
    pack_rate       TEXT NOT NULL DEFAULT '0',
    discount_pct    TEXT NOT NULL DEFAULT '0',
    discount_amount TEXT NOT NULL DEFAULT '0',
    gst_rate        TEXT NOT NULL DEFAULT '0',
    taxable_amount  TEXT NOT NULL DEFAULT '0',
    cgst_amount     TEXT NOT NULL DEFAULT '0',
    sgst_amount     TEXT NOT NULL DEFAULT '0',
    igst_amount     TEXT NOT NULL DEFAULT '0',
    line_total      TEXT NOT NULL DEFAULT '0',
    notes           TEXT,
    created_at      TEXT NOT NULL
);

CREATE INDEX idx_est_lines_estimate
    ON estimate_lines(estimate_id);

CREATE TABLE delivery_challans (
    id                      TEXT PRIMARY KEY,
    branch_id               TEXT NOT NULL REFERENCES branches(id),
    dc_no                   TEXT NOT NULL,
    dc_date                 TEXT NOT NULL,
    customer_id             TEXT REFERENCES customers(id),
    customer_name_snapshot  TEXT,
    customer_phone_snapshot TEXT,
    delivery_address        TEXT,
    transporter             TEXT,
    vehicle_no              TEXT,
    notes                   TEXT,
    bill_id                 TEXT REFERENCES bills(id),
    status                  TEXT NOT NULL DEFAULT 'OPEN', -- OPEN | DELIVERED | BILLED | CANCELLED
    created_at              TEXT NOT NULL,
    updated_at              TEXT NOT NULL,
    deleted_at              TEXT,
    user_id                 TEXT REFERENCES users(id),
    dirty                   INTEGER NOT NULL DEFAULT 1,
    server_rev              TEXT
);

CREATE UNIQUE INDEX uq_dcs_no
    ON delivery_challans(branch_id, dc_no)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_dc_status
    ON delivery_challans(branch_id, status, dc_date);

CREATE INDEX idx_dc_customer
    ON delivery_challans(branch_id, customer_id, dc_date);

CREATE TABLE delivery_challan_lines (
    id         TEXT PRIMARY KEY,
    dc_id      TEXT NOT NULL REFERENCES delivery_challans(id),
    line_no    INTEGER NOT NULL,
    product_id TEXT NOT NULL REFERENCES products(id),
    batch_no   TEXT,                                      -- text only, not a reference to batches
    pack_qty   INTEGER NOT NULL,
    notes      TEXT,
    created_at TEXT NOT NULL
);

CREATE INDEX idx_dc_lines_dc
    ON delivery_challan_lines(dc_id);
