-- V0008__schemes
-- Creates schemes (standing flat-percentage discount offers) with its indexes.

CREATE TABLE schemes (
    id           TEXT PRIMARY KEY,
    branch_id    TEXT NOT NULL REFERENCES branches(id),
    name         TEXT NOT NULL,
    description  TEXT,
    scheme_type  TEXT NOT NULL,                           -- flat_pct_product | flat_pct_manufacturer | flat_pct_all
    product_id   TEXT REFERENCES products(id),
    manufacturer TEXT,
    discount_pct TEXT NOT NULL DEFAULT '0',
    valid_from   TEXT,
    valid_to     TEXT,
    is_active    INTEGER NOT NULL DEFAULT 1,
    notes        TEXT,
    created_at   TEXT NOT NULL,
    updated_at   TEXT NOT NULL,
    deleted_at   TEXT,
    version      INTEGER NOT NULL DEFAULT 1,
    dirty        INTEGER NOT NULL DEFAULT 1,
    server_rev   TEXT
);

CREATE INDEX idx_schemes_branch_active
    ON schemes(branch_id, is_active)
    WHERE deleted_at IS NULL;

CREATE INDEX idx_schemes_product
    ON schemes(branch_id, product_id)
    WHERE deleted_at IS NULL AND product_id IS NOT NULL;

CREATE INDEX idx_schemes_manufacturer
    ON schemes(branch_id, manufacturer)
    WHERE deleted_at IS NULL AND manufacturer IS NOT NULL;
