-- V0001__init
-- Creates the store, its users and the master tables: branches, users,
-- suppliers, customers, doctors, racks, products, batches, printer_configs,
-- invoice_sequences, hsn_codes and app_state, with their indexes.
-- Seeds the common pharmacy HSN codes and the two core app_state keys.
--
-- Schema conventions, followed by every table of this database:
--   * Primary keys are version-7 UUIDs stored as TEXT (36 characters,
--     sortable by creation time).
--   * Business tables carry synchronisation bookkeeping: branch_id,
--     created_at, updated_at, deleted_at (soft delete), version, dirty (row
--     changed since it was last uploaded) and server_rev. Each table keeps
--     the subset it needs.
--   * Money is TEXT holding a decimal number, never a floating-point column.
--   * Booleans are INTEGER 0 or 1.
--   * Time stamps are ISO 8601 UTC text, e.g. 2026-04-30T05:21:00.000Z.
--   * stock_ledger and account_ledger are append-only books: balances are
--     sums of their rows, a row is never updated or soft-deleted, and
--     returns and corrections write new compensating rows.

CREATE TABLE branches (
    id                        TEXT PRIMARY KEY,
    name                      TEXT NOT NULL,
    code                      TEXT NOT NULL,
    gstin                     TEXT,
    state_code                TEXT,
    drug_license_no           TEXT,
    drug_license_expiry       TEXT,
    address                   TEXT,
    phone                     TEXT,
    email                     TEXT,
    owner_name                TEXT,
    fy_start_month            INTEGER NOT NULL DEFAULT 4,
    invoice_prefix            TEXT NOT NULL DEFAULT 'INV',
    default_currency          TEXT NOT NULL DEFAULT 'INR',
    enforce_schedule_h_strict INTEGER NOT NULL DEFAULT 1,
    allow_negative_stock      INTEGER NOT NULL DEFAULT 0,
    gst_rounding_scope        TEXT NOT NULL DEFAULT 'LINE',   -- LINE | INVOICE
    created_at                TEXT NOT NULL,
    updated_at                TEXT NOT NULL,
    deleted_at                TEXT,
    version                   INTEGER NOT NULL DEFAULT 1,
    dirty                     INTEGER NOT NULL DEFAULT 1,
    server_rev                TEXT
);

CREATE UNIQUE INDEX uq_branches_code
    ON branches(code)
    WHERE deleted_at IS NULL;

CREATE TABLE users (
    id            TEXT PRIMARY KEY,
    branch_id     TEXT NOT NULL REFERENCES branches(id),
    username      TEXT NOT NULL,
    password_hash TEXT,                                   -- Argon2id PHC text; NULL or '' = no password
    full_name     TEXT NOT NULL,
    role          TEXT NOT NULL DEFAULT 'admin',
    is_active     INTEGER NOT NULL DEFAULT 1,
    last_login_at TEXT,
    created_at    TEXT NOT NULL,
    updated_at    TEXT NOT NULL,
    deleted_at    TEXT,
    version       INTEGER NOT NULL DEFAULT 1,
    dirty         INTEGER NOT NULL DEFAULT 1,
    server_rev    TEXT
);

CREATE UNIQUE INDEX uq_users_username
    ON users(branch_id, username)
    WHERE deleted_at IS NULL;

CREATE TABLE suppliers (
    id                  TEXT PRIMARY KEY,
    branch_id           TEXT NOT NULL REFERENCES branches(id),
    name                TEXT NOT NULL,
    gstin               TEXT,
    state_code          TEXT,
    address             TEXT,
    phone               TEXT,
    email               TEXT,
    drug_license_no     TEXT,
    drug_license_expiry TEXT,
    opening_balance     TEXT NOT NULL DEFAULT '0',
    payment_terms_days  INTEGER NOT NULL DEFAULT 0,
    notes               TEXT,
    created_at          TEXT NOT NULL,
    updated_at          TEXT NOT NULL,
    deleted_at          TEXT,
    version             INTEGER NOT NULL DEFAULT 1,
    dirty               INTEGER NOT NULL DEFAULT 1,
    server_rev          TEXT
);

CREATE INDEX idx_suppliers_branch
    ON suppliers(branch_id, deleted_at);

CREATE INDEX idx_suppliers_name
    ON suppliers(branch_id, name COLLATE NOCASE);

-- customers.email is added later (V0017) and so stands after server_rev.
CREATE TABLE customers (
    id              TEXT PRIMARY KEY,
    branch_id       TEXT NOT NULL REFERENCES branches(id),
    name            TEXT NOT NULL,
    phone           TEXT,
    address         TEXT,
    gstin           TEXT,
    state_code      TEXT,
    date_of_birth   TEXT,
    opening_balance TEXT NOT NULL DEFAULT '0',
    credit_limit    TEXT NOT NULL DEFAULT '0',
    notes           TEXT,
    created_at      TEXT NOT NULL,
    updated_at      TEXT NOT NULL,
    deleted_at      TEXT,
    version         INTEGER NOT NULL DEFAULT 1,
    dirty           INTEGER NOT NULL DEFAULT 1,
    server_rev      TEXT
);

CREATE INDEX idx_customers_branch
    ON customers(branch_id, deleted_at);

CREATE INDEX idx_customers_phone
    ON customers(branch_id, phone);

CREATE INDEX idx_customers_name
    ON customers(branch_id, name COLLATE NOCASE);

CREATE TABLE doctors (
    id                 TEXT PRIMARY KEY,
    branch_id          TEXT NOT NULL REFERENCES branches(id),
    name               TEXT NOT NULL,
    registration_no    TEXT,
    hospital_or_clinic TEXT,
    phone              TEXT,
    notes              TEXT,
    created_at         TEXT NOT NULL,
    updated_at         TEXT NOT NULL,
    deleted_at         TEXT,
    version            INTEGER NOT NULL DEFAULT 1,
    dirty              INTEGER NOT NULL DEFAULT 1,
    server_rev         TEXT
);

CREATE INDEX idx_doctors_branch
    ON doctors(branch_id, deleted_at);

CREATE INDEX idx_doctors_name
    ON doctors(branch_id, name COLLATE NOCASE);

CREATE TABLE racks (
    id          TEXT PRIMARY KEY,
    branch_id   TEXT NOT NULL REFERENCES branches(id),
    code        TEXT NOT NULL,
    label       TEXT NOT NULL,
    description TEXT,
    created_at  TEXT NOT NULL,
    updated_at  TEXT NOT NULL,
    deleted_at  TEXT,
    version     INTEGER NOT NULL DEFAULT 1,
    dirty       INTEGER NOT NULL DEFAULT 1,
    server_rev  TEXT
);

CREATE UNIQUE INDEX uq_racks_code
    ON racks(branch_id, code)
    WHERE deleted_at IS NULL;

-- products.is_chronic and products.refill_days are added later (V0015).
CREATE TABLE products (
    id                  TEXT PRIMARY KEY,
    branch_id           TEXT NOT NULL REFERENCES branches(id),
    name                TEXT NOT NULL,
    generic_name        TEXT,
    manufacturer        TEXT,
    hsn_code            TEXT NOT NULL,
    gst_rate            TEXT NOT NULL DEFAULT '12',
    schedule            TEXT,                             -- NULL | H | H1 | X | G | OTC
    is_narcotic         INTEGER NOT NULL DEFAULT 0,
    is_refrigerated     INTEGER NOT NULL DEFAULT 0,
    pack_label          TEXT,
    base_unit           TEXT NOT NULL DEFAULT 'tab',
    pack_unit           TEXT,
    conv_pack_to_base   INTEGER NOT NULL DEFAULT 1,
    box_unit            TEXT,
    conv_box_to_base    INTEGER NOT NULL DEFAULT 1,
    reorder_level_base  INTEGER NOT NULL DEFAULT 0,
    default_rack_id     TEXT REFERENCES racks(id),
    default_supplier_id TEXT REFERENCES suppliers(id),
    barcode             TEXT,
    is_active           INTEGER NOT NULL DEFAULT 1,
    notes               TEXT,
    created_at          TEXT NOT NULL,
    updated_at          TEXT NOT NULL,
    deleted_at          TEXT,
    version             INTEGER NOT NULL DEFAULT 1,
    dirty               INTEGER NOT NULL DEFAULT 1,
    server_rev          TEXT
);

CREATE INDEX idx_products_branch
    ON products(branch_id, deleted_at, is_active);

CREATE INDEX idx_products_name
    ON products(branch_id, name COLLATE NOCASE);

CREATE UNIQUE INDEX uq_products_barcode
    ON products(branch_id, barcode)
    WHERE barcode IS NOT NULL AND deleted_at IS NULL;

CREATE INDEX idx_products_schedule
    ON products(branch_id, schedule)
    WHERE schedule IS NOT NULL;

CREATE TABLE batches (
    id            TEXT PRIMARY KEY,
    branch_id     TEXT NOT NULL REFERENCES branches(id),
    product_id    TEXT NOT NULL REFERENCES products(id),
    batch_no      TEXT NOT NULL,
    mfg_date      TEXT,
    expiry_date   TEXT NOT NULL,                          -- %Y-%m-%d
    mrp           TEXT NOT NULL,                          -- per pack
    ptr           TEXT NOT NULL DEFAULT '0',              -- purchase rate per base unit
    gst_rate      TEXT NOT NULL,
    free_qty_base INTEGER NOT NULL DEFAULT 0,
    rack_id       TEXT REFERENCES racks(id),
    notes         TEXT,
    created_at    TEXT NOT NULL,
    updated_at    TEXT NOT NULL,
    deleted_at    TEXT,
    version       INTEGER NOT NULL DEFAULT 1,
    dirty         INTEGER NOT NULL DEFAULT 1,
    server_rev    TEXT
);

CREATE UNIQUE INDEX uq_batches_natural
    ON batches(branch_id, product_id, batch_no)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_batches_expiry
    ON batches(branch_id, expiry_date);

CREATE INDEX idx_batches_product_expiry
    ON batches(branch_id, product_id, expiry_date);

CREATE TABLE printer_configs (
    id                 TEXT PRIMARY KEY,
    branch_id          TEXT NOT NULL REFERENCES branches(id),
    document_type      TEXT NOT NULL,                     -- SALES_INVOICE | PURCHASE_INVOICE | SALES_RETURN | BARCODE_LABEL | STOCK_REPORT
    printer_role       TEXT NOT NULL DEFAULT 'PRIMARY',   -- PRIMARY | SECONDARY | COPY
    paper_format       TEXT NOT NULL,                     -- DOT_MATRIX | THERMAL_58 | THERMAL_80 | A4
    driver_name        TEXT NOT NULL,
    paper_width_mm     INTEGER,
    columns            INTEGER,
    copies             INTEGER NOT NULL DEFAULT 1,
    codepage           TEXT NOT NULL DEFAULT 'cp437',
    cut_after          INTEGER NOT NULL DEFAULT 1,
    drawer_kick        INTEGER NOT NULL DEFAULT 0,
    template_overrides TEXT,                              -- JSON for header/footer customisation
    created_at         TEXT NOT NULL,
    updated_at         TEXT NOT NULL,
    deleted_at         TEXT,
    version            INTEGER NOT NULL DEFAULT 1,
    dirty              INTEGER NOT NULL DEFAULT 1,
    server_rev         TEXT
);

CREATE UNIQUE INDEX uq_printer_configs_role
    ON printer_configs(branch_id, document_type, printer_role)
    WHERE deleted_at IS NULL;

-- One counter row per branch, document type and financial year.
-- Document numbers come only from here, never from MAX() over a document table.
CREATE TABLE invoice_sequences (
    id             TEXT PRIMARY KEY,
    branch_id      TEXT NOT NULL REFERENCES branches(id),
    document_type  TEXT NOT NULL,
    financial_year TEXT NOT NULL,                         -- e.g. 2026-27
    prefix         TEXT NOT NULL,
    current_value  INTEGER NOT NULL DEFAULT 0,
    padding        INTEGER NOT NULL DEFAULT 5,
    created_at     TEXT NOT NULL,
    updated_at     TEXT NOT NULL
);

CREATE UNIQUE INDEX uq_invoice_sequences
    ON invoice_sequences(branch_id, document_type, financial_year);

-- Reference list of common pharmacy HSN codes (read-only lookup).
CREATE TABLE hsn_codes (
    code             TEXT PRIMARY KEY,
    description      TEXT NOT NULL,
    default_gst_rate TEXT NOT NULL DEFAULT '12'
);

-- Key-value application settings.
CREATE TABLE app_state (
    key        TEXT PRIMARY KEY,
    value      TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

INSERT INTO hsn_codes (code, description, default_gst_rate) VALUES
    ('3003',     'Medicaments (mixtures), put up for therapeutic or prophylactic uses', '12'),
    ('3004',     'Medicaments (other), put up in measured doses or retail packings',    '12'),
    ('30041010', 'Insulin (life-saving)',                                               '5'),
    ('30049011', 'Anti-cancer medicaments (life-saving)',                               '5'),
    ('3005',     'Wadding, gauze, bandages and similar dressings',                      '12'),
    ('3006',     'Pharmaceutical goods (sutures, dental cements, contraceptives)',      '12'),
    ('30067000', 'Gel preparations for medical/veterinary use',                         '18'),
    ('9018',     'Instruments and appliances used in medical sciences',                 '12'),
    ('2106',     'Food preparations / nutraceuticals (varies)',                         '18'),
    ('3401',     'Soap, organic surface-active products',                               '18');

INSERT INTO app_state (key, value, updated_at) VALUES
    ('schema_version', '1', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    ('setup_complete', '0', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
