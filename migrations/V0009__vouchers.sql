-- V0009__vouchers
-- Creates customer receipts and supplier payments: receipts and payments,
-- with their indexes.

CREATE TABLE receipts (
    id           TEXT PRIMARY KEY,
    branch_id    TEXT NOT NULL REFERENCES branches(id),
    receipt_no   TEXT NOT NULL,
    receipt_date TEXT NOT NULL,
    customer_id  TEXT NOT NULL REFERENCES customers(id),
    amount       TEXT NOT NULL,
    payment_mode TEXT NOT NULL,                           -- CASH | UPI | CARD | BANK | CHEQUE
    payment_ref  TEXT,
    notes        TEXT,
    status       TEXT NOT NULL DEFAULT 'POSTED',          -- POSTED | CANCELLED
    created_at   TEXT NOT NULL,
    updated_at   TEXT NOT NULL,
    deleted_at   TEXT,
    user_id      TEXT REFERENCES users(id),
    dirty        INTEGER NOT NULL DEFAULT 1,
    server_rev   TEXT
);

CREATE UNIQUE INDEX uq_receipts_no
    ON receipts(branch_id, receipt_no)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_receipts_customer
    ON receipts(branch_id, customer_id, receipt_date);

CREATE INDEX idx_receipts_date
    ON receipts(branch_id, receipt_date);

CREATE TABLE payments (
    id           TEXT PRIMARY KEY,
    branch_id    TEXT NOT NULL REFERENCES branches(id),
    payment_no   TEXT NOT NULL,
    payment_date TEXT NOT NULL,
    supplier_id  TEXT NOT NULL REFERENCES suppliers(id),
    amount       TEXT NOT NULL,
    payment_mode TEXT NOT NULL,                           -- CASH | UPI | CARD | BANK | CHEQUE
    payment_ref  TEXT,
    notes        TEXT,
    status       TEXT NOT NULL DEFAULT 'POSTED',          -- POSTED | CANCELLED
    created_at   TEXT NOT NULL,
    updated_at   TEXT NOT NULL,
    deleted_at   TEXT,
    user_id      TEXT REFERENCES users(id),
    dirty        INTEGER NOT NULL DEFAULT 1,
    server_rev   TEXT
);

CREATE UNIQUE INDEX uq_payments_no
    ON payments(branch_id, payment_no)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_payments_supplier
    ON payments(branch_id, supplier_id, payment_date);

CREATE INDEX idx_payments_date
    ON payments(branch_id, payment_date);
