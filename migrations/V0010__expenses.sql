-- V0010__expenses
-- Creates expense vouchers: expenses, with its indexes.

CREATE TABLE expenses (
    id           TEXT PRIMARY KEY,
    branch_id    TEXT NOT NULL REFERENCES branches(id),
    voucher_no   TEXT NOT NULL,
    expense_date TEXT NOT NULL,
    category     TEXT NOT NULL,                           -- RENT | SALARY | UTILITY | FREIGHT | TRAVEL | OFFICE | MARKETING | TAX | INTEREST | OTHER
    description  TEXT NOT NULL,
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

CREATE UNIQUE INDEX uq_expenses_no
    ON expenses(branch_id, voucher_no)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_expenses_date
    ON expenses(branch_id, expense_date);

CREATE INDEX idx_expenses_category
    ON expenses(branch_id, category, expense_date);
