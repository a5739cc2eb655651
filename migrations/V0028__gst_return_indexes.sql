-- V0028__gst_return_indexes
-- Indexes the GST returns read instead of table rows.

-- The live bills that are not posted (cancelled ones) by type, date and
-- number with their status: the documents-issued count of a period reads
-- the posted bills from their own index and these from this one, so it
-- reads no bill row. A bill is saved posted, so saving one does not write
-- to this index; only cancelling one does.
CREATE INDEX IF NOT EXISTS idx_bills_unposted ON bills(branch_id, bill_type, bill_date, bill_no, status)
    WHERE deleted_at IS NULL AND status <> 'POSTED';

-- The products' texts a return prints beside its sums (name, HSN code and
-- units) by id: a year names most of a big catalogue, read in one walk of
-- this index rather than of the products' wide rows.
CREATE INDEX IF NOT EXISTS idx_products_gst_texts ON products(id, name, hsn_code, pack_unit, base_unit);
