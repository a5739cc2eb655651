-- V0005__user_email
-- Adds users.email and the unique index uq_users_email over live accounts
-- with a non-empty address.

ALTER TABLE users ADD COLUMN email TEXT;

CREATE UNIQUE INDEX IF NOT EXISTS uq_users_email
    ON users(branch_id, email)
    WHERE deleted_at IS NULL AND email IS NOT NULL AND email <> '';
