-- V0027__lean_bill_writes
-- Drops two indexes every bill wrote to and no statement needs, so a bill
-- touches fewer pages (each index a bill's rows land in is at least one
-- more page in the write-ahead log per bill, and a random key like a batch
-- id one page per line):
--   idx_bill_lines_batch         no statement selects bill lines by batch;
--   idx_account_ledger_nominal   its columns (branch_id, party_type, at)
--                                lead idx_account_ledger_type_at_order,
--                                which serves every read it served.
DROP INDEX IF EXISTS idx_bill_lines_batch;
DROP INDEX IF EXISTS idx_account_ledger_nominal;
