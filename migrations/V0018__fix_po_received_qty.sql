-- V0018__fix_po_received_qty
-- Data repair of purchase orders. Earlier builds stored received_qty of
-- purchase-order lines in base units instead of packs.
--   1. Convert received_qty back to packs (integer division by the
--      product's conv_pack_to_base, remainder dropped) for lines of
--      products that pack more than one base unit.
--   2. Recompute the status of every order that is not CANCELLED:
--      no line short of its ordered_qty -> COMPLETED (also an order
--      without lines), anything received -> PARTIAL, else PENDING.
-- No time stamp and no dirty flag is touched.

UPDATE purchase_order_lines
   SET received_qty = purchase_order_lines.received_qty / p.conv_pack_to_base
  FROM products AS p
 WHERE p.id = purchase_order_lines.product_id
   AND purchase_order_lines.received_qty > 0
   AND p.conv_pack_to_base > 1;

UPDATE purchase_orders
   SET status = CASE
           WHEN NOT EXISTS (
                    SELECT 1
                      FROM purchase_order_lines AS l
                     WHERE l.po_id = purchase_orders.id
                       AND l.received_qty < l.ordered_qty
                )
               THEN 'COMPLETED'
           WHEN (
                    SELECT COALESCE(SUM(l.received_qty), 0)
                      FROM purchase_order_lines AS l
                     WHERE l.po_id = purchase_orders.id
                ) > 0
               THEN 'PARTIAL'
           ELSE 'PENDING'
       END
 WHERE status <> 'CANCELLED';
