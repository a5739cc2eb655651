import type { Bill, Branch } from "../../api/types";
import { showDate } from "../../lib/dates";
import { CreditLine, PagedTable } from "../../components/ui";
import { readDecimal } from "../../lib/decimal";
import { showRupees } from "../../lib/money";
import { gstSummary } from "./billTexts";
import { againstText, creditNoteMoney, prescriberText } from "./invoiceDocument";
import { columnWidths, printedPages, PRINT_WIDTH } from "../../lib/printPages";
import { lineHeight, sheetHeadHeight } from "./invoicePages";
import { useInvoiceDocument } from "./useInvoiceDocument";

const th = "border-b border-slate-300 px-1 py-1.5 text-left text-[11px] font-semibold uppercase tracking-wide text-slate-600";
const td = "border-b border-slate-100 px-1 py-1.5";
// The line table has up to fifteen columns and amounts in lakhs, and all of
// them must lie on an A4 page (186 mm between the margins): small type,
// narrow padding, figures in the text face (narrower than monospace) that
// never break, and the item's name wrapping into whatever width is left.
const lineTh =
  "border-b border-slate-300 px-0.5 py-1 align-bottom text-left text-[9px] leading-tight font-semibold uppercase text-slate-600 print:text-[6.5pt]";
const lineTd = "border-b border-slate-100 px-0.5 py-1 align-top";
const figure = `${lineTd} whitespace-nowrap text-right tabular-nums`;
const ITEM = 1;

type DocLine = ReturnType<typeof useInvoiceDocument>["lines"][number];

/** A line's cells as printed, in the order of the columns. */
function lineTexts({ line: l, hsn }: DocLine, inter: boolean): string[] {
  return [
    String(l.line_no),
    `${l.product_name ?? ""}${l.schedule ? ` Sch ${String(l.schedule)}` : ""}`,
    String(hsn ?? ""),
    String(l.batch_no ?? ""),
    showDate(l.expiry_date == null ? "" : String(l.expiry_date)),
    String(l.pack_qty),
    showRupees(l.mrp),
    showRupees(l.pack_rate),
    String(l.discount_pct ?? ""),
    showRupees(l.taxable_amount),
    String(l.gst_rate),
    ...(inter ? [showRupees(l.igst_amount)] : [showRupees(l.cgst_amount), showRupees(l.sgst_amount)]),
    showRupees(l.line_total),
  ];
}

/**
 * The line table, one table per printed page (one on the screen, seamless):
 * every page opens with the column headings, no line is split between
 * pages, and the columns are as wide on every page, each as its widest text.
 */
function LineTables({ bill, lines, columns, head }: { bill: Bill; lines: DocLine[]; columns: string[]; head: number }) {
  const texts = lines.map((l) => lineTexts(l, bill.is_inter_state));
  const widths = columnWidths(columns, texts, ITEM);
  const itemWidth = PRINT_WIDTH - widths.reduce<number>((sum, w) => sum + (w ?? 0), 0);
  const pages = printedPages(texts.map((t) => lineHeight(t[ITEM], Math.max(itemWidth, 8))), head);
  return (
    <PagedTable
      pages={pages}
      label="Lines"
      widths={widths}
      className="text-[11px] leading-snug print:text-[7.5pt]"
      continued={
        <>
          Bill no.: <span className="font-mono">{bill.bill_no}</span> (continued)
        </>
      }
      headings={
        <tr>
          {columns.map((h, i) => (
            <th key={h} className={`${lineTh} ${i >= 5 ? "text-right" : ""}`}>
              {h}
            </th>
          ))}
        </tr>
      }
      row={(i) => <LineRow key={lines[i].line.id} line={lines[i]} inter={bill.is_inter_state} />}
    />
  );
}

function LineRow({ line: { line: l, hsn }, inter }: { line: DocLine; inter: boolean }) {
  return (
    <tr className="break-inside-avoid">
      <td className={lineTd}>{l.line_no}</td>
      <td className={`${lineTd} w-full break-words`}>
        {l.product_name}
        {l.schedule ? (
          <span className="ml-1 inline-block whitespace-nowrap rounded bg-amber-100 px-1 text-[9px] font-semibold text-amber-900 print:text-[6.5pt]">
            Sch {String(l.schedule)}
          </span>
        ) : null}
      </td>
      <td className={`${lineTd} whitespace-nowrap tabular-nums`}>{hsn}</td>
      <td className={`${lineTd} whitespace-nowrap`}>{l.batch_no}</td>
      <td className={`${lineTd} whitespace-nowrap tabular-nums`}>{showDate(l.expiry_date == null ? "" : String(l.expiry_date))}</td>
      <td className={figure}>{l.pack_qty}</td>
      <td className={figure}>{showRupees(l.mrp)}</td>
      <td className={figure}>{showRupees(l.pack_rate)}</td>
      <td className={figure}>{String(l.discount_pct ?? "")}</td>
      <td className={figure}>{showRupees(l.taxable_amount)}</td>
      <td className={figure}>{l.gst_rate}</td>
      {inter ? (
        <td className={figure}>{showRupees(l.igst_amount)}</td>
      ) : (
        <>
          <td className={figure}>{showRupees(l.cgst_amount)}</td>
          <td className={figure}>{showRupees(l.sgst_amount)}</td>
        </>
      )}
      <td className={`${figure} font-semibold`}>{showRupees(l.line_total)}</td>
    </tr>
  );
}

/**
 * The bill drawn as an A4 tax invoice (a sales return as a credit note
 * against its sale bill, its money refunded or credited to the customer); it
 * is what the page prints. Its
 * particulars (the store's and the buyer's GSTIN, address and state, the
 * place of supply, the prescription, HSN codes and tax per line, the amount
 * in words) come from the invoice document, by the rules of the invoice PDF.
 * `above` is what the page prints over the sheet on page 1 (the panels), in
 * ems of the line table's type: page 1 holds that many fewer lines.
 */
export function InvoiceSheet({ bill, store, above = 0 }: { bill: Bill; store?: Branch; above?: number }) {
  const doc = useInvoiceDocument(bill, store);
  const inter = bill.is_inter_state;
  const summary = gstSummary(bill);
  const positive = (v: unknown) => readDecimal(v).gt(0);
  const totals: [string, string][] = [
    ["Subtotal", bill.subtotal],
    ["Discount", bill.discount_amount],
    ["Taxable", bill.taxable_amount],
    ...(inter
      ? ([["IGST", bill.igst_amount]] as [string, string][])
      : ([
          ["CGST", bill.cgst_amount],
          ["SGST", bill.sgst_amount],
        ] as [string, string][])),
    ["Round off", bill.round_off],
  ];

  const columns = ["#", "Item", "HSN", "Batch", "Exp", "Qty", "MRP", "Rate", "Disc%", "Taxable", "GST%",
    ...(inter ? ["IGST"] : ["CGST", "SGST"]), "Total"];

  // The head's rows as printed below, for the room it leaves page 1's lines
  // (sheetHeadHeight reckons it from the head's layout: keep the two alike).
  const against = doc.creditNote ? againstText(doc.creditNote, showDate) : null;
  const present = (rows: (string | null | false | undefined)[]) => rows.filter((r): r is string => !!r);
  const head = sheetHeadHeight({
    mark: !!doc.mark,
    titleLines: present([`Bill no.: ${bill.bill_no}`, `Date: ${showDate(bill.bill_date)}`, against]),
    store: store
      ? {
          name: store.name,
          lines: present([
            store.address,
            store.phone && `Ph: ${store.phone}`,
            doc.supplier.gstin && `GSTIN: ${doc.supplier.gstin}`,
            doc.supplier.state && `State: ${doc.supplier.state}`,
            doc.supplier.drugLicenseNo && `D.L. No.: ${doc.supplier.drugLicenseNo}`,
          ]),
        }
      : null,
    customer: present([
      bill.customer_name_snapshot || "Walk-in",
      doc.buyer.address,
      bill.customer_phone_snapshot && `Ph: ${bill.customer_phone_snapshot}`,
      doc.buyer.gstin && `GSTIN: ${doc.buyer.gstin}`,
      doc.buyerOnRecord && doc.buyer.state && `State: ${doc.buyer.state}`,
      doc.placeOfSupply && `Place of supply: ${doc.placeOfSupply}`,
    ]),
    prescription: present([
      `Dr: ${prescriberText(doc) ?? "—"}`,
      bill.prescription_no && `Rx no: ${String(bill.prescription_no)}`,
      bill.prescription_date && `Rx date: ${showDate(String(bill.prescription_date))}`,
      bill.patient_name && `Patient: ${String(bill.patient_name)}`,
      doc.patientAddress && `Patient's address: ${doc.patientAddress}`,
    ]),
  });

  return (
    <article
      aria-label={doc.creditNote ? "Credit note" : "Tax invoice"}
      data-print-document={doc.creditNote ? "credit note" : "invoice"}
      className="mx-auto w-full max-w-[210mm] rounded-lg border border-slate-200 bg-white p-8 text-sm text-slate-900 shadow-sm print:max-w-none print:rounded-none print:border-0 print:p-0 print:shadow-none"
    >
      <header className="flex items-start justify-between border-b-2 border-slate-800 pb-3">
        <div>
          <h2 className="text-2xl font-bold tracking-wide">{doc.title}</h2>
          {doc.mark && <p className="font-bold text-red-700">{doc.mark}</p>}
          <p className="mt-1">
            {doc.creditNote ? "Credit note no.: " : "Bill no.: "}
            <span className="font-mono">{bill.bill_no}</span>
          </p>
          <p>Date: {showDate(bill.bill_date)}</p>
          {against && <p>{against}</p>}
        </div>
        {store && (
          <section className="max-w-[55%] text-right" aria-label="Store">
            <p className="text-lg font-bold">{store.name}</p>
            {store.address && <p className="whitespace-pre-line">{store.address}</p>}
            {store.phone && <p>Ph: {store.phone}</p>}
            {doc.supplier.gstin && <p>GSTIN: <span className="font-mono">{doc.supplier.gstin}</span></p>}
            {doc.supplier.state && <p>State: {doc.supplier.state}</p>}
            {doc.supplier.drugLicenseNo && (
              <p>D.L. No.: <span className="font-mono">{doc.supplier.drugLicenseNo}</span></p>
            )}
          </section>
        )}
      </header>

      <div className="grid grid-cols-2 gap-6 py-3">
        <section>
          <h3 className="text-[11px] font-semibold tracking-wide text-slate-600 uppercase">Customer</h3>
          <p className="font-medium">{bill.customer_name_snapshot || "Walk-in"}</p>
          {doc.buyer.address && <p className="whitespace-pre-line">{doc.buyer.address}</p>}
          {bill.customer_phone_snapshot && <p>Ph: {bill.customer_phone_snapshot}</p>}
          {doc.buyer.gstin && <p>GSTIN: <span className="font-mono">{doc.buyer.gstin}</span></p>}
          {doc.buyerOnRecord && doc.buyer.state && <p>State: {doc.buyer.state}</p>}
          {doc.placeOfSupply && <p>Place of supply: {doc.placeOfSupply}</p>}
        </section>
        <section>
          <h3 className="text-[11px] font-semibold tracking-wide text-slate-600 uppercase">Prescription</h3>
          <p>Dr: {prescriberText(doc) ?? "—"}</p>
          {bill.prescription_no ? <p>Rx no: {String(bill.prescription_no)}</p> : null}
          {bill.prescription_date ? <p>Rx date: {showDate(String(bill.prescription_date))}</p> : null}
          {bill.patient_name ? <p>Patient: {String(bill.patient_name)}</p> : null}
          {doc.patientAddress && <p>Patient&apos;s address: {doc.patientAddress}</p>}
        </section>
      </div>

      <LineTables bill={bill} lines={doc.lines} columns={columns} head={above + head} />

      <div className="mt-4 grid grid-cols-[1fr_auto] gap-8 print:break-inside-avoid">
        <section>
          <h3 className="mb-1 text-[11px] font-semibold tracking-wide text-slate-600 uppercase">GST summary</h3>
          <table className="border-collapse text-xs" aria-label="GST summary">
            <thead>
              <tr>
                <th className={th}>Rate</th>
                <th className={`${th} text-right`}>Taxable</th>
                {inter ? (
                  <th className={`${th} text-right`}>IGST</th>
                ) : (
                  <>
                    <th className={`${th} text-right`}>CGST</th>
                    <th className={`${th} text-right`}>SGST</th>
                  </>
                )}
              </tr>
            </thead>
            <tbody>
              {summary.map((g) => (
                <tr key={g.rate}>
                  <td className={td}>{g.rate}%</td>
                  <td className={`${td} text-right font-mono`}>{showRupees(g.taxable)}</td>
                  {inter ? (
                    <td className={`${td} text-right font-mono`}>{showRupees(g.igst)}</td>
                  ) : (
                    <>
                      <td className={`${td} text-right font-mono`}>{showRupees(g.cgst)}</td>
                      <td className={`${td} text-right font-mono`}>{showRupees(g.sgst)}</td>
                    </>
                  )}
                </tr>
              ))}
            </tbody>
          </table>
          <p className="mt-3 text-xs font-semibold">Amount in words: {doc.amountInWords}</p>
          {doc.creditNote ? (
            <p className="mt-1 text-xs">{creditNoteMoney(doc.creditNote).join(" · ")}</p>
          ) : (
            <p className="mt-1 text-xs">
              Payment: {bill.payment_mode} · Received {showRupees(bill.payment_received)}
              {positive(bill.payment_change) && <> · Change {showRupees(bill.payment_change)}</>}
              {positive(bill.credit_due) && <span className="text-red-700"> · Credit due {showRupees(bill.credit_due)}</span>}
            </p>
          )}
        </section>
        <section className="min-w-56">
          <dl className="grid grid-cols-[1fr_auto] gap-x-6 gap-y-1">
            {totals.map(([label, value]) => (
              <div key={label} className="contents">
                <dt className="text-slate-600">{label}</dt>
                <dd className="text-right font-mono">{showRupees(value)}</dd>
              </div>
            ))}
            <div className="contents font-bold">
              <dt className="mt-1 border-t border-slate-800 pt-1">Grand total</dt>
              <dd className="mt-1 border-t border-slate-800 pt-1 text-right font-mono">₹ {showRupees(bill.grand_total)}</dd>
            </div>
          </dl>
        </section>
      </div>

      <footer className="mt-6 print:break-inside-avoid border-t border-slate-200 pt-2 text-center text-[11px] text-slate-600">
        <p>
          Goods once sold cannot be returned without prescription. Schedule H/H1 medicines dispensed only against valid
          prescription. This is a computer-generated {doc.creditNote ? "credit note" : "invoice"}.
        </p>
        <CreditLine className="mt-1 inline-block text-[10px] text-slate-500" />
      </footer>
    </article>
  );
}
