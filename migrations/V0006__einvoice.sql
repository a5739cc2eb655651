-- V0006__einvoice
-- Creates einvoice_records (one row per IRN attempt answered by the
-- provider) with its indexes.

CREATE TABLE einvoice_records (
    id             TEXT PRIMARY KEY,
    branch_id      TEXT NOT NULL REFERENCES branches(id),
    bill_id        TEXT NOT NULL REFERENCES bills(id),
    bill_no        TEXT NOT NULL,
    status         TEXT NOT NULL,                         -- GENERATED | CANCELLED | FAILED
    irn            TEXT,
    ack_no         TEXT,
    ack_dt         TEXT,
    signed_qr_code TEXT,
    signed_invoice TEXT,
    cancel_reason  TEXT,                                  -- 1 duplicate | 2 data entry | 3 order cancelled | 4 other
    cancel_remarks TEXT,
    cancelled_at   TEXT,
    error_code     TEXT,
    error_message  TEXT,
    request_json   TEXT,
    response_json  TEXT,
    created_at     TEXT NOT NULL,
    user_id        TEXT REFERENCES users(id)
);

CREATE INDEX idx_einvoice_records_bill
    ON einvoice_records(branch_id, bill_id);

CREATE INDEX idx_einvoice_records_irn
    ON einvoice_records(branch_id, irn)
    WHERE irn IS NOT NULL;
