-- V0017__customer_email
-- Adds customers.email (nullable free text). Rows older than this
-- migration hold NULL there.

ALTER TABLE customers ADD COLUMN email TEXT;
