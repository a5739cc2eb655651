-- V0023__account_month_sums
-- Keeps the account ledger's sums in the store, so that no reader adds up
-- the whole book: account_month_sums (each account's debits and credits
-- per month), account_documents_to_check (the documents whose legs do not
-- balance or were written at more than one instant), the view
-- account_ledger_units that reads each row's amounts as whole units, and
-- the triggers that change both tables in the same transaction as every
-- ledger row written, changed or removed, whoever writes it. Fills both
-- tables from the rows already there.

-- Every ledger row with its debit and credit in ten-thousandths of a rupee
-- (integers, so that sums are exact): an amount is read when it is a plain
-- decimal text (an optional sign, digits with at most one point) of at most
-- eleven whole digits and four places; any other amount gives NULL, and
-- whoever sums the row reads its texts instead.
CREATE VIEW account_ledger_units AS
SELECT
    rowid AS row_id,
    branch_id,
    party_type,
    COALESCE(party_id, '') AS party_key,
    ref_type,
    ref_id,
    at,
    CASE
        WHEN debit = '0' THEN 0
        WHEN typeof(debit) = 'text'
         AND substr(debit, 1 + (substr(debit, 1, 1) IN ('+', '-'))) NOT GLOB '*[^0-9.]*'
         AND substr(debit, 1 + (substr(debit, 1, 1) IN ('+', '-'))) NOT GLOB '*.*.*'
         AND substr(debit, 1 + (substr(debit, 1, 1) IN ('+', '-'))) GLOB '*[0-9]*'
         AND instr(debit || '.', '.') - 1 - (substr(debit, 1, 1) IN ('+', '-')) <= 11
         AND length(debit) - instr(debit || '.', '.') <= 4
        THEN (1 - 2 * (substr(debit, 1, 1) = '-')) * (
                 CAST(substr(debit, 1 + (substr(debit, 1, 1) IN ('+', '-')),
                             instr(debit || '.', '.') - 1 - (substr(debit, 1, 1) IN ('+', '-'))) AS INTEGER) * 10000
               + CAST(substr(substr(debit, instr(debit || '.', '.') + 1) || '0000', 1, 4) AS INTEGER))
    END AS debit_units,
    CASE
        WHEN credit = '0' THEN 0
        WHEN typeof(credit) = 'text'
         AND substr(credit, 1 + (substr(credit, 1, 1) IN ('+', '-'))) NOT GLOB '*[^0-9.]*'
         AND substr(credit, 1 + (substr(credit, 1, 1) IN ('+', '-'))) NOT GLOB '*.*.*'
         AND substr(credit, 1 + (substr(credit, 1, 1) IN ('+', '-'))) GLOB '*[0-9]*'
         AND instr(credit || '.', '.') - 1 - (substr(credit, 1, 1) IN ('+', '-')) <= 11
         AND length(credit) - instr(credit || '.', '.') <= 4
        THEN (1 - 2 * (substr(credit, 1, 1) = '-')) * (
                 CAST(substr(credit, 1 + (substr(credit, 1, 1) IN ('+', '-')),
                             instr(credit || '.', '.') - 1 - (substr(credit, 1, 1) IN ('+', '-'))) AS INTEGER) * 10000
               + CAST(substr(substr(credit, instr(credit || '.', '.') + 1) || '0000', 1, 4) AS INTEGER))
    END AS credit_units
FROM account_ledger;

-- One row per account (party type, and party id or '' for the accounts
-- without a party) and month of `at` (its first seven characters, so that
-- text order is month order) with rows in the ledger:
--   debit, credit  the sums of the amounts read as units (NULL ones as 0)
--   rows           the number of ledger rows
--   odd            the number of amounts not read as units: while above 0,
--                  the month's sums are read from the ledger rows
CREATE TABLE account_month_sums (
    branch_id  TEXT NOT NULL,
    party_type TEXT NOT NULL,
    party_key  TEXT NOT NULL,
    month      TEXT NOT NULL,
    debit      INTEGER NOT NULL,
    credit     INTEGER NOT NULL,
    rows       INTEGER NOT NULL,
    odd        INTEGER NOT NULL,
    PRIMARY KEY (branch_id, party_type, party_key, month)
) WITHOUT ROWID;

-- One row per document (branch, ref_type, ref_id) worth a look: its legs'
-- debits and credits differ by a cent or more, its legs carry more than
-- one `at`, or an amount of it is not read as units. A document of one
-- instant whose legs balance has no row.
--   first_at, last_at  the earliest and latest `at` of its legs
--   net                debits less credits, in units (NULL amounts as 0)
--   odd                the number of amounts not read as units
CREATE TABLE account_documents_to_check (
    branch_id TEXT NOT NULL,
    ref_type  TEXT NOT NULL,
    ref_id    TEXT,
    first_at  TEXT NOT NULL,
    last_at   TEXT NOT NULL,
    net       INTEGER NOT NULL,
    odd       INTEGER NOT NULL
);

CREATE INDEX idx_account_documents_to_check
    ON account_documents_to_check(branch_id, ref_type, ref_id);

-- The back-fill: every month of every account, and the documents worth a
-- look, from the rows already there (the months grouped in the order of
-- the ledger's type and time index, which holds every column read).
INSERT INTO account_month_sums (branch_id, party_type, party_key, month, debit, credit, rows, odd)
SELECT branch_id, party_type, party_key, substr(at, 1, 7),
       SUM(COALESCE(debit_units, 0)), SUM(COALESCE(credit_units, 0)), COUNT(*),
       SUM((debit_units IS NULL) + (credit_units IS NULL))
  FROM account_ledger_units
 GROUP BY branch_id, party_type, substr(at, 1, 7), party_key;

INSERT INTO account_documents_to_check (branch_id, ref_type, ref_id, first_at, last_at, net, odd)
SELECT branch_id, ref_type, ref_id, MIN(at), MAX(at),
       SUM(COALESCE(debit_units, 0)) - SUM(COALESCE(credit_units, 0)),
       SUM((debit_units IS NULL) + (credit_units IS NULL))
  FROM account_ledger_units
 GROUP BY branch_id, ref_type, ref_id
HAVING MIN(at) <> MAX(at)
    OR SUM(COALESCE(debit_units, 0)) - SUM(COALESCE(credit_units, 0)) NOT BETWEEN -99 AND 99
    OR SUM((debit_units IS NULL) + (credit_units IS NULL)) > 0;

-- A row written: added to its account's month, its document looked at again.
CREATE TRIGGER account_sums_ledger_ai AFTER INSERT ON account_ledger
BEGIN
    INSERT INTO account_month_sums (branch_id, party_type, party_key, month, debit, credit, rows, odd)
    SELECT branch_id, party_type, party_key, substr(at, 1, 7), COALESCE(debit_units, 0),
           COALESCE(credit_units, 0), 1, (debit_units IS NULL) + (credit_units IS NULL)
      FROM account_ledger_units WHERE row_id = NEW.rowid
        ON CONFLICT (branch_id, party_type, party_key, month) DO UPDATE
       SET debit = debit + excluded.debit, credit = credit + excluded.credit, rows = rows + excluded.rows,
           odd = odd + excluded.odd;
    DELETE FROM account_documents_to_check
     WHERE branch_id = NEW.branch_id AND ref_type = NEW.ref_type AND ref_id IS NEW.ref_id;
    INSERT INTO account_documents_to_check (branch_id, ref_type, ref_id, first_at, last_at, net, odd)
    SELECT NEW.branch_id, NEW.ref_type, NEW.ref_id, MIN(at), MAX(at),
           SUM(COALESCE(debit_units, 0)) - SUM(COALESCE(credit_units, 0)),
           SUM((debit_units IS NULL) + (credit_units IS NULL))
      FROM account_ledger_units
     WHERE branch_id = NEW.branch_id AND ref_type = NEW.ref_type AND ref_id IS NEW.ref_id
    HAVING COUNT(*) > 0
       AND (MIN(at) <> MAX(at)
            OR SUM(COALESCE(debit_units, 0)) - SUM(COALESCE(credit_units, 0)) NOT BETWEEN -99 AND 99
            OR SUM((debit_units IS NULL) + (credit_units IS NULL)) > 0);
END;

-- A row about to be removed or changed: taken off its account's month
-- while it can still be read (a month left without rows goes).
CREATE TRIGGER account_sums_ledger_bd BEFORE DELETE ON account_ledger
BEGIN
    UPDATE account_month_sums
       SET debit = debit - (SELECT COALESCE(debit_units, 0) FROM account_ledger_units WHERE row_id = OLD.rowid),
           credit = credit - (SELECT COALESCE(credit_units, 0) FROM account_ledger_units WHERE row_id = OLD.rowid),
           rows = rows - 1,
           odd = odd - (SELECT (debit_units IS NULL) + (credit_units IS NULL) FROM account_ledger_units
                         WHERE row_id = OLD.rowid)
     WHERE branch_id = OLD.branch_id AND party_type = OLD.party_type AND party_key = COALESCE(OLD.party_id, '')
       AND month = substr(OLD.at, 1, 7);
    DELETE FROM account_month_sums
     WHERE branch_id = OLD.branch_id AND party_type = OLD.party_type AND party_key = COALESCE(OLD.party_id, '')
       AND month = substr(OLD.at, 1, 7) AND rows <= 0;
END;

CREATE TRIGGER account_sums_ledger_bu BEFORE UPDATE OF branch_id, party_type, party_id, ref_type, ref_id, debit,
    credit, at ON account_ledger
BEGIN
    UPDATE account_month_sums
       SET debit = debit - (SELECT COALESCE(debit_units, 0) FROM account_ledger_units WHERE row_id = OLD.rowid),
           credit = credit - (SELECT COALESCE(credit_units, 0) FROM account_ledger_units WHERE row_id = OLD.rowid),
           rows = rows - 1,
           odd = odd - (SELECT (debit_units IS NULL) + (credit_units IS NULL) FROM account_ledger_units
                         WHERE row_id = OLD.rowid)
     WHERE branch_id = OLD.branch_id AND party_type = OLD.party_type AND party_key = COALESCE(OLD.party_id, '')
       AND month = substr(OLD.at, 1, 7);
    DELETE FROM account_month_sums
     WHERE branch_id = OLD.branch_id AND party_type = OLD.party_type AND party_key = COALESCE(OLD.party_id, '')
       AND month = substr(OLD.at, 1, 7) AND rows <= 0;
END;

-- A row removed: its document looked at again.
CREATE TRIGGER account_sums_ledger_ad AFTER DELETE ON account_ledger
BEGIN
    DELETE FROM account_documents_to_check
     WHERE branch_id = OLD.branch_id AND ref_type = OLD.ref_type AND ref_id IS OLD.ref_id;
    INSERT INTO account_documents_to_check (branch_id, ref_type, ref_id, first_at, last_at, net, odd)
    SELECT OLD.branch_id, OLD.ref_type, OLD.ref_id, MIN(at), MAX(at),
           SUM(COALESCE(debit_units, 0)) - SUM(COALESCE(credit_units, 0)),
           SUM((debit_units IS NULL) + (credit_units IS NULL))
      FROM account_ledger_units
     WHERE branch_id = OLD.branch_id AND ref_type = OLD.ref_type AND ref_id IS OLD.ref_id
    HAVING COUNT(*) > 0
       AND (MIN(at) <> MAX(at)
            OR SUM(COALESCE(debit_units, 0)) - SUM(COALESCE(credit_units, 0)) NOT BETWEEN -99 AND 99
            OR SUM((debit_units IS NULL) + (credit_units IS NULL)) > 0);
END;

-- A row changed: added to its new account's month, and the documents it
-- left and joined looked at again.
CREATE TRIGGER account_sums_ledger_au AFTER UPDATE OF branch_id, party_type, party_id, ref_type, ref_id, debit,
    credit, at ON account_ledger
BEGIN
    INSERT INTO account_month_sums (branch_id, party_type, party_key, month, debit, credit, rows, odd)
    SELECT branch_id, party_type, party_key, substr(at, 1, 7), COALESCE(debit_units, 0),
           COALESCE(credit_units, 0), 1, (debit_units IS NULL) + (credit_units IS NULL)
      FROM account_ledger_units WHERE row_id = NEW.rowid
        ON CONFLICT (branch_id, party_type, party_key, month) DO UPDATE
       SET debit = debit + excluded.debit, credit = credit + excluded.credit, rows = rows + excluded.rows,
           odd = odd + excluded.odd;
    DELETE FROM account_documents_to_check
     WHERE branch_id = OLD.branch_id AND ref_type = OLD.ref_type AND ref_id IS OLD.ref_id;
    INSERT INTO account_documents_to_check (branch_id, ref_type, ref_id, first_at, last_at, net, odd)
    SELECT OLD.branch_id, OLD.ref_type, OLD.ref_id, MIN(at), MAX(at),
           SUM(COALESCE(debit_units, 0)) - SUM(COALESCE(credit_units, 0)),
           SUM((debit_units IS NULL) + (credit_units IS NULL))
      FROM account_ledger_units
     WHERE branch_id = OLD.branch_id AND ref_type = OLD.ref_type AND ref_id IS OLD.ref_id
    HAVING COUNT(*) > 0
       AND (MIN(at) <> MAX(at)
            OR SUM(COALESCE(debit_units, 0)) - SUM(COALESCE(credit_units, 0)) NOT BETWEEN -99 AND 99
            OR SUM((debit_units IS NULL) + (credit_units IS NULL)) > 0);
    DELETE FROM account_documents_to_check
     WHERE branch_id = NEW.branch_id AND ref_type = NEW.ref_type AND ref_id IS NEW.ref_id;
    INSERT INTO account_documents_to_check (branch_id, ref_type, ref_id, first_at, last_at, net, odd)
    SELECT NEW.branch_id, NEW.ref_type, NEW.ref_id, MIN(at), MAX(at),
           SUM(COALESCE(debit_units, 0)) - SUM(COALESCE(credit_units, 0)),
           SUM((debit_units IS NULL) + (credit_units IS NULL))
      FROM account_ledger_units
     WHERE branch_id = NEW.branch_id AND ref_type = NEW.ref_type AND ref_id IS NEW.ref_id
    HAVING COUNT(*) > 0
       AND (MIN(at) <> MAX(at)
            OR SUM(COALESCE(debit_units, 0)) - SUM(COALESCE(credit_units, 0)) NOT BETWEEN -99 AND 99
            OR SUM((debit_units IS NULL) + (credit_units IS NULL)) > 0);
END;
