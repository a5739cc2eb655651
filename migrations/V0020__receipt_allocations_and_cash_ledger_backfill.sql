-- V0020__receipt_allocations_and_cash_ledger_backfill
-- Creates receipt_allocations (which bills a receipt paid down) with its
-- indexes, then repairs data written by earlier builds, in this order:
--   2. posts the missing CASH/BANK leg of paid sales;
--   3. lowers the credit_due of sale bills by their sales returns;
--   4. applies historical receipts to each customer's open bills, oldest
--      first (no allocation rows are written for them).
-- Step 2 reads credit_due before steps 3 and 4 change it: grand_total
-- minus credit_due is the amount paid at the counter only while
-- credit_due is untouched.
-- Amounts are compared as REAL and written with two decimals.
-- Ledger rows written here get random ids of the UUID text shape
-- (8-4-4-4-12 lowercase hex), party_id/user_id/server_rev NULL, dirty 1.

-- 1. Receipt allocations --------------------------------------------------

CREATE TABLE receipt_allocations (
    id         TEXT PRIMARY KEY,
    branch_id  TEXT NOT NULL REFERENCES branches(id),
    receipt_id TEXT NOT NULL REFERENCES receipts(id),
    bill_id    TEXT NOT NULL REFERENCES bills(id),
    amount     TEXT NOT NULL,
    created_at TEXT NOT NULL
);

CREATE INDEX idx_receipt_allocations_receipt
    ON receipt_allocations(receipt_id);

CREATE INDEX idx_receipt_allocations_bill
    ON receipt_allocations(bill_id);

-- 2. Cash or bank leg of paid sales ----------------------------------------
-- A live posted sale whose paid part (grand_total - credit_due) is above
-- 0.005 and that has no SALE row for CASH or BANK gets one debit row.
-- CARD and UPI (any letter case) go to BANK, everything else to CASH.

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
       b.branch_id,
       CASE WHEN upper(b.payment_mode) IN ('CARD', 'UPI') THEN 'BANK' ELSE 'CASH' END,
       NULL,
       'SALE',
       b.id,
       printf('%.2f', CAST(b.grand_total AS REAL) - CAST(b.credit_due AS REAL)),
       '0',
       b.created_at,
       NULL,
       'Bill ' || b.bill_no || ' paid via ' || b.payment_mode || ' (backfill)',
       b.created_at,
       1,
       NULL
  FROM bills AS b
 WHERE b.bill_type = 'SALE'
   AND b.status = 'POSTED'
   AND b.deleted_at IS NULL
   AND CAST(b.grand_total AS REAL) - CAST(b.credit_due AS REAL) > 0.005
   AND NOT EXISTS (
           SELECT 1
             FROM account_ledger AS al
            WHERE al.ref_type = 'SALE'
              AND al.ref_id = b.id
              AND al.party_type IN ('CASH', 'BANK')
       );

-- 3. Sales returns lower the original bill's outstanding amount ------------
-- For each sale bill with credit_due > 0: subtract the credits of the
-- CUSTOMER rows (credit > 0) of the SALE_RETURN vouchers whose return bill
-- names it as original_bill_id, floored at 0. Status and deleted_at of the
-- sale are not looked at; updated_at and version stay.

UPDATE bills
   SET credit_due = printf('%.2f', max(0.0, CAST(bills.credit_due AS REAL) - r.returned)),
       dirty = 1
  FROM (
           SELECT CASE
                      WHEN json_valid(ret.notes)
                          THEN json_extract(ret.notes, '$.original_bill_id')
                  END AS original_bill_id,
                  SUM(CAST(al.credit AS REAL)) AS returned
             FROM account_ledger AS al
             JOIN bills AS ret
               ON ret.id = al.ref_id
              AND ret.bill_type = 'RETURN'
            WHERE al.ref_type = 'SALE_RETURN'
              AND al.party_type = 'CUSTOMER'
              AND CAST(al.credit AS REAL) > 0
            GROUP BY 1
       ) AS r
 WHERE r.original_bill_id = bills.id
   AND bills.bill_type = 'SALE'
   AND CAST(bills.credit_due AS REAL) > 0;

-- 4. Historical receipts paid down open bills, oldest first ----------------
-- pool       = sum of the customer's live posted receipts
-- due_before = sum of the customer's earlier open dues
--              (order bill_date, created_at)
-- new due    = max(0, due - max(0, pool - due_before))
-- Both CTEs are materialised, so every bill is computed from the values
-- as they stood before this statement.

WITH pools AS MATERIALIZED (
         SELECT customer_id,
                SUM(CAST(amount AS REAL)) AS paid
           FROM receipts
          WHERE status = 'POSTED'
            AND deleted_at IS NULL
          GROUP BY customer_id
     ),
     open_bills AS MATERIALIZED (
         SELECT id,
                customer_id,
                CAST(credit_due AS REAL) AS due,
                COALESCE(SUM(CAST(credit_due AS REAL)) OVER (
                             PARTITION BY customer_id
                             ORDER BY bill_date, created_at
                             ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING
                         ), 0.0) AS due_before
           FROM bills
          WHERE bill_type = 'SALE'
            AND status = 'POSTED'
            AND deleted_at IS NULL
            AND customer_id IS NOT NULL
            AND CAST(credit_due AS REAL) > 0
     )
UPDATE bills
   SET credit_due = printf('%.2f', max(0.0, o.due - max(0.0, p.paid - o.due_before))),
       dirty = 1
  FROM open_bills AS o
  JOIN pools AS p
    ON p.customer_id = o.customer_id
 WHERE bills.id = o.id
   AND p.paid > 0;
