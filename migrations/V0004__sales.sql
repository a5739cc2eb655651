-- V0004__sales
-- Creates sale and sales-return bills: bills and bill_lines, with their indexes.

-- bills.salesman_id is added later (V0015).
CREATE TABLE bills (
    id                      TEXT PRIMARY KEY,
    branch_id               TEXT NOT NULL REFERENCES branches(id),
    bill_no                 TEXT NOT NULL,
    bill_date               TEXT NOT NULL,                -- %Y-%m-%d
    bill_type               TEXT NOT NULL DEFAULT 'SALE', -- SALE | RETURN
    customer_id             TEXT REFERENCES customers(id),
    customer_name_snapshot  TEXT,
    customer_phone_snapshot TEXT,
    doctor_id               TEXT REFERENCES doctors(id),
    prescription_no         TEXT,
    prescription_date       TEXT,
    patient_name            TEXT,
    patient_address         TEXT,
    is_inter_state          INTEGER NOT NULL DEFAULT 0,
    subtotal                TEXT NOT NULL DEFAULT '0',
    discount_amount         TEXT NOT NULL DEFAULT '0',
    taxable_amount          TEXT NOT NULL DEFAULT '0',
    cgst_amount             TEXT NOT NULL DEFAULT '0',
    sgst_amount             TEXT NOT NULL DEFAULT '0',
    igst_amount             TEXT NOT NULL DEFAULT '0',
    round_off               TEXT NOT NULL DEFAULT '0',
    grand_total             TEXT NOT NULL DEFAULT '0',
    payment_mode            TEXT NOT NULL DEFAULT 'CASH', -- CASH | CARD | UPI | MIXED | CREDIT | COD
    payment_received        TEXT NOT NULL DEFAULT '0',
    payment_change          TEXT NOT NULL DEFAULT '0',
    credit_due              TEXT NOT NULL DEFAULT '0',
    payment_ref             TEXT,
    status                  TEXT NOT NULL DEFAULT 'POSTED', -- POSTED | CANCELLED
    notes                   TEXT,                         -- on a RETURN bill: JSON with original_bill_id
    created_at              TEXT NOT NULL,
    updated_at              TEXT NOT NULL,
    deleted_at              TEXT,
    version                 INTEGER NOT NULL DEFAULT 1,
    dirty                   INTEGER NOT NULL DEFAULT 1,
    server_rev              TEXT
);

CREATE UNIQUE INDEX uq_bills_no
    ON bills(branch_id, bill_no)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_bills_date
    ON bills(branch_id, bill_date DESC);

CREATE INDEX idx_bills_customer
    ON bills(branch_id, customer_id, bill_date DESC);

CREATE TABLE bill_lines (
    id              TEXT PRIMARY KEY,
    bill_id         TEXT NOT NULL REFERENCES bills(id),
    branch_id       TEXT NOT NULL REFERENCES branches(id),
    line_no         INTEGER NOT NULL,
    product_id      TEXT NOT NULL REFERENCES products(id),
    batch_id        TEXT NOT NULL REFERENCES batches(id),
    batch_no        TEXT NOT NULL,
    expiry_date     TEXT NOT NULL,
    schedule        TEXT,
    pack_label      TEXT,
    pack_qty        INTEGER NOT NULL,
    base_qty        INTEGER NOT NULL,
    mrp             TEXT NOT NULL,
    pack_rate       TEXT NOT NULL,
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

CREATE INDEX idx_bill_lines_bill
    ON bill_lines(bill_id, line_no);

CREATE INDEX idx_bill_lines_product
    ON bill_lines(branch_id, product_id);

CREATE INDEX idx_bill_lines_batch
    ON bill_lines(branch_id, batch_id);
