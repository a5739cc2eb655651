-- V0015__phase7
-- Creates bank_accounts, post_dated_cheques and salesmen, with their indexes.
-- Adds bills.salesman_id (no foreign key) with idx_bills_salesman, and
-- products.is_chronic / products.refill_days for refill reminders.

CREATE TABLE bank_accounts (
    id              TEXT PRIMARY KEY,
    branch_id       TEXT NOT NULL REFERENCES branches(id),
    name            TEXT NOT NULL,
    bank_name       TEXT,
    account_no      TEXT,
    ifsc            TEXT,
    branch_addr     TEXT,
    opening_balance TEXT NOT NULL DEFAULT '0',
    is_active       INTEGER NOT NULL DEFAULT 1,
    notes           TEXT,
    created_at      TEXT NOT NULL,
    updated_at      TEXT NOT NULL,
    deleted_at      TEXT,
    user_id         TEXT REFERENCES users(id),
    dirty           INTEGER NOT NULL DEFAULT 1,
    server_rev      TEXT
);

CREATE UNIQUE INDEX uq_bank_accounts_name
    ON bank_accounts(branch_id, name)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_bank_accounts_active
    ON bank_accounts(branch_id, is_active);

CREATE TABLE post_dated_cheques (
    id              TEXT PRIMARY KEY,
    branch_id       TEXT NOT NULL REFERENCES branches(id),
    cheque_no       TEXT NOT NULL,
    cheque_date     TEXT NOT NULL,
    amount          TEXT NOT NULL,
    direction       TEXT NOT NULL,                        -- RECEIVED | ISSUED
    party_type      TEXT NOT NULL,                        -- CUSTOMER | SUPPLIER
    party_id        TEXT NOT NULL,                        -- customer or supplier id; not enforced
    bank_name       TEXT,
    deposit_bank_id TEXT REFERENCES bank_accounts(id),
    status          TEXT NOT NULL DEFAULT 'PENDING',      -- PENDING | CLEARED | BOUNCED | CANCELLED
    cleared_at      TEXT,
    bounce_reason   TEXT,
    notes           TEXT,
    receipt_id      TEXT REFERENCES receipts(id),
    payment_id      TEXT REFERENCES payments(id),
    created_at      TEXT NOT NULL,
    updated_at      TEXT NOT NULL,
    deleted_at      TEXT,
    user_id         TEXT REFERENCES users(id),
    dirty           INTEGER NOT NULL DEFAULT 1,
    server_rev      TEXT
);

CREATE UNIQUE INDEX uq_pdc_no
    ON post_dated_cheques(branch_id, cheque_no, party_id)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_pdc_status
    ON post_dated_cheques(branch_id, status, cheque_date);

CREATE INDEX idx_pdc_party
    ON post_dated_cheques(branch_id, party_type, party_id);

-- No version column on this master.
CREATE TABLE salesmen (
    id             TEXT PRIMARY KEY,
    branch_id      TEXT NOT NULL REFERENCES branches(id),
    name           TEXT NOT NULL,
    phone          TEXT,
    email          TEXT,
    commission_pct TEXT NOT NULL DEFAULT '0',
    is_active      INTEGER NOT NULL DEFAULT 1,
    notes          TEXT,
    created_at     TEXT NOT NULL,
    updated_at     TEXT NOT NULL,
    deleted_at     TEXT,
    user_id        TEXT REFERENCES users(id),
    dirty          INTEGER NOT NULL DEFAULT 1,
    server_rev     TEXT
);

CREATE UNIQUE INDEX uq_salesmen_name
    ON salesmen(branch_id, name)
    WHERE deleted_at IS NULL;

ALTER TABLE bills ADD COLUMN salesman_id TEXT;

CREATE INDEX idx_bills_salesman
    ON bills(branch_id, salesman_id, bill_date);

ALTER TABLE products ADD COLUMN is_chronic INTEGER NOT NULL DEFAULT 0;

ALTER TABLE products ADD COLUMN refill_days INTEGER NOT NULL DEFAULT 30;
