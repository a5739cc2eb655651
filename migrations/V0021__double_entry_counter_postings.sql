-- V0021__double_entry_counter_postings
-- Data repair of the account ledger: earlier builds posted only the party
-- leg of sales, returns, purchases and expenses. Every document voucher
-- (branch_id, ref_type, ref_id) of those kinds whose debits and credits
-- differ by 0.01 or more gets one row on its nominal account that
-- balances it:
--   SALE, SALE_CANCEL, SALE_RETURN                -> INCOME
--   GRN, PURCHASE_RETURN, PURCHASE_RETURN_CANCEL  -> PURCHASES
--   EXPENSE, EXPENSE_CANCEL                       -> EXPENSE
-- The amount is the voucher's imbalance, not a value recomputed from the
-- document. Then creates idx_account_ledger_nominal for whole-account sums.
-- Rows written here get random ids of the UUID text shape, party_id,
-- user_id and server_rev NULL, dirty 1, and at = created_at = the
-- latest at of the voucher.

INSERT INTO account_ledger (
    id,
    branch_id,
    party_type,
    party_id,
    ref_type,
    ref_id,
    debit,
    credit,
    at,
    user_id,
    notes,
    created_at,
    dirty,
    server_rev
)
SELECT printf('%s-%s-%s-%s-%s',
              lower(hex(randomblob(4))),
              lower(hex(randomblob(2))),
              lower(hex(randomblob(2))),
              lower(hex(randomblob(2))),
              lower(hex(randomblob(6)))),
       g.branch_id,
       CASE
           WHEN g.ref_type IN ('SALE', 'SALE_CANCEL', 'SALE_RETURN') THEN 'INCOME'
           WHEN g.ref_type IN ('GRN', 'PURCHASE_RETURN', 'PURCHASE_RETURN_CANCEL') THEN 'PURCHASES'
           ELSE 'EXPENSE'
       END,
       NULL,
       g.ref_type,
       g.ref_id,
       CASE WHEN g.diff < 0 THEN printf('%.2f', -g.diff) ELSE '0' END,
       CASE WHEN g.diff > 0 THEN printf('%.2f', g.diff) ELSE '0' END,
       g.last_at,
       NULL,
       'Double-entry counter posting (ledger backfill)',
       g.last_at,
       1,
       NULL
  FROM (
           SELECT branch_id,
                  ref_type,
                  ref_id,
                  SUM(CAST(debit AS REAL)) - SUM(CAST(credit AS REAL)) AS diff,
                  MAX(at) AS last_at
             FROM account_ledger
            WHERE ref_type IN ('SALE', 'SALE_CANCEL', 'SALE_RETURN',
                               'GRN', 'PURCHASE_RETURN', 'PURCHASE_RETURN_CANCEL',
                               'EXPENSE', 'EXPENSE_CANCEL')
              AND ref_id IS NOT NULL
            GROUP BY branch_id, ref_type, ref_id
       ) AS g
 WHERE abs(g.diff) >= 0.01;

CREATE INDEX IF NOT EXISTS idx_account_ledger_nominal
    ON account_ledger(branch_id, party_type, at);
