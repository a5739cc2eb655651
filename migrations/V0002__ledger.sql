-- V0002__ledger
-- Creates the two append-only books and the logs: stock_ledger,
-- account_ledger, audit_log, print_queue and compliance_warnings,
-- with their indexes.

-- Signed stock movement of one batch caused by one document.
-- Stock on hand of a batch is SUM(qty_delta). Rows are never changed.
CREATE TABLE stock_ledger (
    id         TEXT PRIMARY KEY,
    branch_id  TEXT NOT NULL REFERENCES branches(id),
    product_id TEXT NOT NULL REFERENCES products(id),
    batch_id   TEXT NOT NULL REFERENCES batches(id),
    ref_type   TEXT NOT NULL,                             -- GRN, OPENING, SALE, SALE_RETURN, ...
    ref_id     TEXT,
    qty_delta  INTEGER NOT NULL,                          -- base units; + in, - out
    rate       TEXT,                                      -- per base unit
    at         TEXT NOT NULL,
    user_id    TEXT REFERENCES users(id),
    notes      TEXT,
    created_at TEXT NOT NULL,
    dirty      INTEGER NOT NULL DEFAULT 1,
    server_rev TEXT
);

CREATE INDEX idx_stock_ledger_lookup
    ON stock_ledger(branch_id, product_id, batch_id, at);

CREATE INDEX idx_stock_ledger_ref
    ON stock_ledger(branch_id, ref_type, ref_id);

CREATE INDEX idx_stock_ledger_at
    ON stock_ledger(branch_id, at);

-- One debit or one credit of one party caused by one document.
-- The unused side holds '0'. Rows are never changed or deleted.
CREATE TABLE account_ledger (
    id         TEXT PRIMARY KEY,
    branch_id  TEXT NOT NULL REFERENCES branches(id),
    party_type TEXT NOT NULL,                             -- CUSTOMER | SUPPLIER | CASH | BANK | INCOME | PURCHASES | EXPENSE
    party_id   TEXT,                                      -- customer or supplier id; NULL otherwise
    ref_type   TEXT NOT NULL,                             -- SALE, SALE_CANCEL, SALE_RETURN, GRN, RECEIPT, ...
    ref_id     TEXT,
    debit      TEXT NOT NULL DEFAULT '0',
    credit     TEXT NOT NULL DEFAULT '0',
    at         TEXT NOT NULL,
    user_id    TEXT REFERENCES users(id),
    notes      TEXT,
    created_at TEXT NOT NULL,
    dirty      INTEGER NOT NULL DEFAULT 1,
    server_rev TEXT
);

CREATE INDEX idx_account_ledger_party
    ON account_ledger(branch_id, party_type, party_id, at);

CREATE INDEX idx_account_ledger_ref
    ON account_ledger(branch_id, ref_type, ref_id);

-- Row-level change log for sensitive tables.
CREATE TABLE audit_log (
    id          TEXT PRIMARY KEY,
    branch_id   TEXT NOT NULL REFERENCES branches(id),
    user_id     TEXT,
    table_name  TEXT NOT NULL,
    row_id      TEXT NOT NULL,
    action      TEXT NOT NULL,                            -- INSERT | UPDATE | DELETE | CANCEL
    before_json TEXT,
    after_json  TEXT,
    at          TEXT NOT NULL,
    machine_id  TEXT,
    notes       TEXT
);

CREATE INDEX idx_audit_log_table
    ON audit_log(branch_id, table_name, row_id);

CREATE INDEX idx_audit_log_at
    ON audit_log(branch_id, at);

-- Printer retry queue.
CREATE TABLE print_queue (
    id                  TEXT PRIMARY KEY,
    branch_id           TEXT NOT NULL REFERENCES branches(id),
    document_type       TEXT NOT NULL,
    document_id         TEXT NOT NULL,
    target_printer_role TEXT NOT NULL DEFAULT 'PRIMARY',
    paper_format        TEXT NOT NULL,
    payload_kind        TEXT NOT NULL,                    -- RAW | PDF | HTML
    payload             BLOB,
    status              TEXT NOT NULL DEFAULT 'PENDING',  -- PENDING | SENT | FAILED | RETRYING
    attempts            INTEGER NOT NULL DEFAULT 0,
    last_error          TEXT,
    scheduled_at        TEXT,
    sent_at             TEXT,
    created_at          TEXT NOT NULL,
    updated_at          TEXT NOT NULL
);

CREATE INDEX idx_print_queue_status
    ON print_queue(branch_id, status, scheduled_at);

CREATE INDEX idx_print_queue_doc
    ON print_queue(branch_id, document_type, document_id);

-- Sales that the store's soft mode let through although a drug rule was not met.
CREATE TABLE compliance_warnings (
    id            TEXT PRIMARY KEY,
    branch_id     TEXT NOT NULL REFERENCES branches(id),
    document_type TEXT NOT NULL,                          -- SALE
    document_id   TEXT NOT NULL,
    warning_kind  TEXT NOT NULL,                          -- SCHEDULE_H_INCOMPLETE
    details_json  TEXT,
    at            TEXT NOT NULL,
    user_id       TEXT
);

CREATE INDEX idx_compliance_warnings
    ON compliance_warnings(branch_id, warning_kind, at);
