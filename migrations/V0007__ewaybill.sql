-- V0007__ewaybill
-- Creates eway_bill_records (one row per e-way bill attempt) with its indexes.
-- Kept apart from einvoice_records: a bill can have an e-way bill without
-- an IRN and an IRN without an e-way bill.

CREATE TABLE eway_bill_records (
    id               TEXT PRIMARY KEY,
    branch_id        TEXT NOT NULL REFERENCES branches(id),
    bill_id          TEXT NOT NULL REFERENCES bills(id),
    bill_no          TEXT NOT NULL,
    status           TEXT NOT NULL,                       -- GENERATED | CANCELLED | FAILED
    ewb_no           TEXT,
    ewb_date         TEXT,
    ewb_valid_till   TEXT,
    transport_mode   TEXT,                                -- 1 Road | 2 Rail | 3 Air | 4 Ship
    vehicle_no       TEXT,
    vehicle_type     TEXT,                                -- R Regular | O Over-dimensional
    transporter_id   TEXT,
    transporter_name TEXT,
    distance_km      INTEGER,
    cancel_reason    TEXT,
    cancel_remarks   TEXT,
    cancelled_at     TEXT,
    error_code       TEXT,
    error_message    TEXT,
    request_json     TEXT,
    response_json    TEXT,
    created_at       TEXT NOT NULL,
    user_id          TEXT REFERENCES users(id)
);

CREATE INDEX idx_ewb_records_bill
    ON eway_bill_records(branch_id, bill_id);

CREATE INDEX idx_ewb_records_no
    ON eway_bill_records(branch_id, ewb_no)
    WHERE ewb_no IS NOT NULL;
