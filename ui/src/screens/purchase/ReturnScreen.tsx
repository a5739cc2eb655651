import { Link, useParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { purchaseReturns } from "../../api/client";
import { Badge, Button, buttonClasses, PageHeader } from "../../components/ui";
import { showDate } from "../../lib/dates";
import { showRupees } from "../../lib/money";
import { askConfirmation } from "../../lib/platform";
import { useDocWrite } from "../sales/docLines";
import { cell, DocLinesCard, Facts, NotesCard, taxRows, TotalsCard } from "./purchaseKit";
import { RETURN_REASONS } from "./ReturnEntryScreen";

/** One purchase return, with its cancellation while posted. */
export function ReturnScreen() {
  const { id = "" } = useParams();
  const ret = useQuery({ queryKey: ["purchase", "return", id], queryFn: () => purchaseReturns.get(id) });
  const r = ret.data;
  const cancel = useDocWrite({
    write: () => purchaseReturns.cancel(id),
    family: ["purchase"],
    also: [["inventory"], ["ledger"], ["dash"]],
    success: () => "Purchase return cancelled — stock and ledger reversed",
    failure: "Could not cancel",
  });

  if (ret.isLoading) return <p className="p-6 text-slate-600">Loading…</p>;
  if (ret.isError) return <p className="p-6 text-slate-600">Could not load purchase return</p>;
  if (!r) return <p className="p-6 text-slate-600">Purchase return not found</p>;

  const onCancel = async () => {
    const ok = await askConfirmation(
      `Cancel purchase return ${r.return_no}? Stock and supplier ledger entries will be reversed.`,
    );
    if (ok) cancel.mutate(undefined);
  };
  const reason = RETURN_REASONS.find(([v]) => v === r.reason)?.[1] ?? r.reason;

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title={`Purchase return ${r.return_no}`}
        subtitle={`${showDate(r.return_date)} · ${r.supplier_name || "—"}${r.grn_no ? ` · against GRN ${r.grn_no}` : ""}`}
        actions={
          <>
            <Link to="/purchase/returns" className={buttonClasses("secondary")}>
              ← All returns
            </Link>
            {r.status === "POSTED" && (
              <Button variant="danger" disabled={cancel.isPending} onClick={() => void onCancel()}>
                {cancel.isPending ? "Cancelling…" : "Cancel return"}
              </Button>
            )}
          </>
        }
      />
      <Facts
        items={[
          ["Return no.", <span className="font-mono">{r.return_no}</span>],
          ["Date", showDate(r.return_date)],
          ["Supplier", r.supplier_name || "—"],
          ["Reason", reason],
          [
            "Status",
            <span className="flex gap-1">
              <Badge tone={r.status === "POSTED" ? "emerald" : "red"}>{r.status}</Badge>
              <Badge tone="slate">{r.is_inter_state ? "IGST" : "CGST + SGST"}</Badge>
            </span>,
          ],
        ]}
      />
      <DocLinesCard count={r.lines.length} heads={["#", "Product", "Batch", "Expiry", "Pack qty", "Rate", "GST%", "Taxable", "Total"]}>
        {r.lines.map((l) => (
          <tr key={l.id} className="border-t border-slate-100">
            <td className={cell}>{l.line_no}</td>
            <td className={cell}>{l.product_name || "—"}</td>
            <td className={`${cell} font-mono`}>{l.batch_no || "—"}</td>
            <td className={cell}>{l.expiry_date ? showDate(l.expiry_date) : "—"}</td>
            <td className={cell}>{l.pack_qty}</td>
            <td className={`${cell} font-mono`}>{showRupees(l.pack_rate)}</td>
            <td className={cell}>{l.gst_rate}</td>
            <td className={`${cell} font-mono`}>{showRupees(l.taxable_amount)}</td>
            <td className={`${cell} font-mono`}>₹{showRupees(l.line_total)}</td>
          </tr>
        ))}
      </DocLinesCard>
      <TotalsCard rows={[["Subtotal", r.subtotal], ...taxRows(r)]} grand={r.grand_total} />
      <NotesCard notes={r.notes} />
    </div>
  );
}
