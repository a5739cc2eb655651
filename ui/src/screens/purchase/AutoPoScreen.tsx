import { useState } from "react";
import { Link, useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { branch, grns, purchaseOrders } from "../../api/client";
import { keys } from "../../api/keys";
import type { AutoPoSuggestion } from "../../api/types";
import { ComposeEmailDialog } from "../../components/mail/ComposeEmailDialog";
import { Button, buttonClasses, Card, CardBody, CardHeader, PageHeader, ReasonButton } from "../../components/ui";
import { askConfirmation, openExternal } from "../../lib/platform";
import { formatRupees } from "../../lib/money";
import { useProgressive } from "../../lib/useProgressive";
import { whatsAppChatLink } from "../../lib/whatsapp";
import { useDocWrite } from "../sales/docLines";
import { cell, headRow, plural, showMoney } from "./purchaseKit";
import { cut2, packsCaption, packSuggestion, suggestionLines, suggestionValue } from "./purchaseMath";
import { suggestionText } from "./purchaseTexts";
import { amountText } from "../../lib/decimal";

type Group = AutoPoSuggestion["suppliers"][number];

const NO_GROUPS: Group[] = [];
/** A card's cost to draw, in rows: its items and its header and total. */
const cardRows = (g: Group) => g.items.length + 6;
/** Rows drawn before the first paint, and again after each paint until all are. */
const ROWS_PER_PAINT = 150;

/** One supplier's suggestions: the items in packs, and the ways to order them. */
function SuggestionCard({ group, storeName }: { group: Group; storeName: string | undefined }) {
  const navigate = useNavigate();
  const [mailOpen, setMailOpen] = useState(false);
  const text = suggestionText(group, storeName);
  const whatsApp = whatsAppChatLink(group.supplier_phone, text);
  const email = group.supplier_email?.trim() || "";
  const value = suggestionValue(group.items);
  const save = useDocWrite({
    write: purchaseOrders.create,
    family: ["purchase", "po-list"],
    success: (po) => `PO ${po.po_no} saved · ${formatRupees(po.total_estimated_value)}`,
    failure: "Could not save PO",
    then: (po) => navigate(`/purchase/po/${po.id}`),
  });

  const onSave = async () => {
    const ok = await askConfirmation(
      `Save ${plural(group.item_count, "item")} as a saved PO for ${group.supplier_name}?\n\nYou can then send it via WhatsApp/email and track status as GRNs are received.`,
    );
    if (ok && group.supplier_id) save.mutate({ supplier_id: group.supplier_id, lines: suggestionLines(group.items) });
  };
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      toast.success("PO copied to clipboard");
    } catch {
      toast.error("Could not copy — select and copy manually");
    }
  };

  return (
    <Card>
      <CardHeader
        title={group.supplier_name}
        subtitle={
          <>
            {`${plural(group.item_count, "item")} · estimated ${formatRupees(amountText(value))}`}
            {group.supplier_email && <span className="ml-3">📧 {group.supplier_email}</span>}
            {group.supplier_phone && <span className="ml-3">📞 {group.supplier_phone}</span>}
          </>
        }
        trailing={
          <div className="flex flex-wrap gap-2">
            <ReasonButton
              size="sm"
              disabled={save.isPending}
              title="Save as tracked PO"
              reason={group.supplier_id ? null : "Assign products to a supplier first"}
              onClick={() => void onSave()}
            >
              💾 Save as PO
            </ReasonButton>
            <Button size="sm" variant="secondary" onClick={() => void copy()}>
              📋 Copy
            </Button>
            {whatsApp ? (
              <a href={whatsApp} onClick={(ev) => openExternal(whatsApp, ev)} className={buttonClasses("secondary", "sm")}>
                💬 WhatsApp
              </a>
            ) : (
              <Button
                size="sm"
                variant="secondary"
                className="border-dashed text-slate-500"
                onClick={() => toast.error("No phone on supplier — open Masters → Suppliers to add one")}
              >
                💬 WhatsApp
              </Button>
            )}
            <Button
              size="sm"
              variant="secondary"
              title={email ? "Email PO to supplier" : "Add supplier email first"}
              onClick={() =>
                email ? setMailOpen(true) : toast.error("No email on supplier — open Masters → Suppliers to add one")
              }
            >
              📧 Email
            </Button>
          </div>
        }
      />
      <table className="w-full text-sm">
        <thead className={headRow}>
          <tr>
            <th className={cell}>Product</th>
            <th className={cell}>Salt / generic</th>
            <th className={cell}>On hand</th>
            <th className={cell}>Reorder lvl</th>
            <th className={cell}>Suggested</th>
            <th className={`${cell} text-right`}>Pack rate</th>
            <th className={`${cell} text-right`}>Estimated</th>
          </tr>
        </thead>
        <tbody>
          {group.items.map((it) => {
            const s = packSuggestion(it);
            return (
              <tr key={it.product_id} className="border-t border-slate-100">
                <td className={cell}>{it.product_name}</td>
                <td className={cell}>{it.generic_name || "—"}</td>
                <td className={cell}>{`${it.current_qty} ${it.base_unit}`}</td>
                <td className={cell}>{it.reorder_level}</td>
                <td className={`${cell} font-semibold`} data-testid={`suggested-${it.product_id}`}>
                  {packsCaption(it)}
                </td>
                <td className={`${cell} text-right font-mono`}>{s.pack_rate ? formatRupees(s.pack_rate) : "—"}</td>
                <td className={`${cell} text-right font-mono`}>₹{showMoney(cut2(s.value))}</td>
              </tr>
            );
          })}
          <tr className="border-t-2 border-slate-300 font-semibold">
            <td className={cell} colSpan={6}>
              Estimated total
            </td>
            <td className={`${cell} text-right font-mono`}>₹{showMoney(value)}</td>
          </tr>
        </tbody>
      </table>
      <ComposeEmailDialog
        open={mailOpen}
        onClose={() => setMailOpen(false)}
        prefill={{ to: email, subject: `Purchase order — ${plural(group.item_count, "item")}`, body: text }}
      />
    </Card>
  );
}

/**
 * Products below their reorder level grouped by default supplier. The
 * backend suggests base units (tablets); orders go to suppliers in whole
 * packs at the pack rate, so each suggestion is shown and saved in packs.
 */
export function AutoPoScreen() {
  const [multiplier, setMultiplier] = useState(2);
  const [includeUnassigned, setIncludeUnassigned] = useState(true);
  const store = useQuery({ queryKey: keys.branch, queryFn: branch.get, staleTime: 300_000 });
  const suggest = useQuery({
    queryKey: ["purchase", "auto-po", multiplier, includeUnassigned],
    queryFn: () => grns.autoPoSuggest({ target_multiplier: multiplier, include_unassigned: includeUnassigned }),
  });
  const data = suggest.data;
  const groups = data?.suppliers ?? NO_GROUPS;
  const total = suggestionValue(groups.flatMap((g) => g.items));
  // A large store lists thousands of items: the first cards are drawn at
  // once, the rest after each paint.
  const drawn = useProgressive(groups, cardRows, ROWS_PER_PAINT);

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Auto purchase order"
        subtitle="Low-stock items grouped by supplier with suggested re-order quantities. Email the draft to your supplier in one click."
        actions={
          <Link to="/purchase" className={buttonClasses("secondary")}>
            ← Purchase
          </Link>
        }
      />
      <Card>
        <CardHeader title="Order target" />
        <CardBody className="flex flex-wrap items-center justify-between gap-6">
          <div className="flex flex-col gap-2">
            <label htmlFor="auto-po-multiplier" className="text-sm font-medium text-slate-800">
              {`Target stock = reorder level × ${multiplier.toFixed(1)}`}
            </label>
            <input
              id="auto-po-multiplier"
              type="range"
              min={1}
              max={5}
              step={0.5}
              value={multiplier}
              onChange={(e) => setMultiplier(Number(e.target.value))}
              className="w-72"
            />
            <p className="text-xs text-slate-600">A higher multiplier orders more at a time, and less often.</p>
            <label className="flex items-center gap-2 text-sm text-slate-800">
              <input type="checkbox" checked={includeUnassigned} onChange={(e) => setIncludeUnassigned(e.target.checked)} />
              Include items with no default supplier
            </label>
          </div>
          {data && (
            <div className="text-right">
              <p className="text-xs tracking-wide text-slate-600 uppercase">Total estimated</p>
              <p className="font-mono text-2xl font-bold" data-testid="auto-po-total">
                ₹ {showMoney(total)}
              </p>
              <p className="text-xs text-slate-600">
                {`${plural(data.total_items, "item")} across ${plural(groups.length, "supplier")}`}
              </p>
            </div>
          )}
        </CardBody>
      </Card>
      {suggest.isLoading ? (
        <p className="text-slate-600">Loading…</p>
      ) : data && groups.length === 0 ? (
        <Card>
          <CardBody className="text-sm text-slate-700">
            <p>✅ Nothing below reorder level — your stock looks healthy.</p>
            <p className="mt-1 text-slate-600">
              Tip: set <code>reorder_level</code> on each product (Masters → Products) to surface low-stock items here.
            </p>
          </CardBody>
        </Card>
      ) : (
        groups.slice(0, drawn).map((g) => <SuggestionCard key={g.supplier_id ?? "unassigned"} group={g} storeName={store.data?.name} />)
      )}
    </div>
  );
}
