-- V0019__cleanup_return_ledger_entries
-- Data repair of sales-return ledger rows. Earlier builds could credit a
-- return with more than the original sale still had outstanding.
-- Every SALE_RETURN row with a positive credit (any party type) whose
-- return bill names an original bill (notes JSON, $.original_bill_id)
-- whose credit_due is below that credit gets the original's credit_due
-- text, exactly as stored, as its credit. Nothing else changes.
-- Notes that are not valid JSON name no original (json_extract would
-- raise an error on them, e.g. free-text notes).

UPDATE account_ledger
   SET credit = orig.credit_due
  FROM bills AS ret
  JOIN bills AS orig
    ON orig.id = CASE
                     WHEN ret.bill_type = 'RETURN' AND json_valid(ret.notes)
                         THEN json_extract(ret.notes, '$.original_bill_id')
                 END
 WHERE account_ledger.ref_type = 'SALE_RETURN'
   AND CAST(account_ledger.credit AS REAL) > 0
   AND ret.id = account_ledger.ref_id
   AND ret.bill_type = 'RETURN'
   AND CAST(orig.credit_due AS REAL) < CAST(account_ledger.credit AS REAL);
