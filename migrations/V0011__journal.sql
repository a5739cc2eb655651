-- V0011__journal
-- Creates journal voucher headers: journal_vouchers, with its indexes.
-- The voucher lines are the JOURNAL rows of account_ledger.

CREATE TABLE journal_vouchers (
    id           TEXT PRIMARY KEY,
    branch_id    TEXT NOT NULL REFERENCES branches(id),
    voucher_no   TEXT NOT NULL,
    voucher_date TEXT NOT NULL,
    narration    TEXT NOT NULL,
    total_amount TEXT NOT NULL,
    status       TEXT NOT NULL DEFAULT 'POSTED',          -- POSTED | CANCELLED
    created_at   TEXT NOT NULL,
    updated_at   TEXT NOT NULL,
    deleted_at   TEXT,
    user_id      TEXT REFERENCES users(id),
    dirty        INTEGER NOT NULL DEFAULT 1,
    server_rev   TEXT
);

CREATE UNIQUE INDEX uq_journal_vouchers_no
    ON journal_vouchers(branch_id, voucher_no)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_journal_vouchers_date
    ON journal_vouchers(branch_id, voucher_date);
