import { useFieldArray, useWatch, type UseFormReturn } from "react-hook-form";
import type { Customer, JournalInput, Supplier } from "../../api/types";
import { Button, ReasonButton } from "../../components/ui";
import { PartyPicker } from "../../components/picker/PartyPicker";
import { cn } from "../../lib/cn";
import { formatRupees } from "../../lib/money";
import { balanceTone } from "./journalList";
import { blankJournalLine, JOURNAL_TYPES, typeAmount, type JournalBalance } from "./vouchers";
import type { JournalForm } from "./voucherForms";

/**
 * The voucher's lines: a kind, a party for customer and supplier lines, a
 * debit or a credit (typing one empties the other), and the totals with
 * the balance under them. A voucher keeps at least two lines.
 */
export function JournalLines({ form, balance }: { form: UseFormReturn<JournalForm, unknown, JournalInput>; balance: JournalBalance }) {
  const { fields, append, remove } = useFieldArray({ control: form.control, name: "lines" });
  const lines = useWatch({ control: form.control, name: "lines" });
  /** Sets a line's field as the user's own edit. */
  const setLineField = (i: number, name: "party_id" | "party_name" | "debit" | "credit", value: string) =>
    form.setValue(`lines.${i}.${name}`, value, { shouldDirty: true });
  return (
    <>
      <table className="w-full text-sm">
        <thead>
          <tr className="text-left text-[11px] font-semibold tracking-wide text-slate-500 uppercase">
            <th className="py-1 pr-2">Type</th>
            <th className="py-1 pr-2">Party</th>
            <th className="w-32 py-1 pr-2">Debit</th>
            <th className="w-32 py-1 pr-2">Credit</th>
            <th className="w-8 py-1">
              <span className="sr-only">Remove</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {fields.map((f, i) => {
            const l = lines[i] ?? f;
            return (
              <tr key={f.id} className="align-top">
                <td className="py-1 pr-2">
                  <select
                    aria-label={`Line ${i + 1} type`}
                    className="h-8 w-full rounded-md border border-slate-300 bg-white px-2 text-sm"
                    {...form.register(`lines.${i}.party_type`, {
                      onChange: () => {
                        setLineField(i, "party_id", "");
                        setLineField(i, "party_name", "");
                      },
                    })}
                  >
                    {JOURNAL_TYPES.map((t) => (
                      <option key={t.value} value={t.value}>
                        {t.label}
                      </option>
                    ))}
                  </select>
                </td>
                <td className="py-1 pr-2">
                  {l.party_type === "CUSTOMER" || l.party_type === "SUPPLIER" ? (
                    <PartyPicker
                      kind={l.party_type === "CUSTOMER" ? "customer" : "supplier"}
                      id={`line-${i + 1}-party`}
                      label={`Line ${i + 1} ${l.party_type === "CUSTOMER" ? "customer" : "supplier"}`}
                      placeholder="— Select —"
                      value={(l.party_id ? { id: l.party_id, name: l.party_name } : null) as never}
                      onChange={(p: Customer | Supplier | null) => {
                        setLineField(i, "party_id", p?.id ?? "");
                        setLineField(i, "party_name", p?.name ?? "");
                      }}
                    />
                  ) : (
                    <span className="block py-1.5 text-slate-600">{l.party_type} on hand</span>
                  )}
                </td>
                {(["debit", "credit"] as const).map((side) => (
                  <td key={side} className="py-1 pr-2">
                    <input
                      aria-label={`Line ${i + 1} ${side}`}
                      inputMode="decimal"
                      className="h-8 w-full rounded-md border border-slate-300 px-2 text-right font-mono text-sm"
                      {...form.register(`lines.${i}.${side}`, {
                        // An amount on one side empties the other.
                        onChange: (e) => {
                          const other = side === "debit" ? "credit" : "debit";
                          const next = typeAmount(form.getValues(`lines.${i}`), side, e.target.value);
                          if (next[other] !== form.getValues(`lines.${i}.${other}`)) setLineField(i, other, next[other]);
                        },
                      })}
                    />
                  </td>
                ))}
                {/* The reason stays on the row's line rather than heightening it. */}
                <td className="py-1 whitespace-nowrap">
                  <ReasonButton
                    size="sm"
                    variant="ghost"
                    aria-label={`Remove line ${i + 1}`}
                    title="Remove"
                    reason={fields.length <= 2 ? "At least 2 lines required" : null}
                    onClick={() => remove(i)}
                  >
                    ×
                  </ReasonButton>
                </td>
              </tr>
            );
          })}
        </tbody>
        <tfoot>
          <tr className="border-t border-slate-200 font-semibold">
            <td colSpan={2} className="py-2">
              <Button size="sm" variant="secondary" onClick={() => append(blankJournalLine())}>
                + Add line
              </Button>
            </td>
            <td className="py-2 pr-2 text-right font-mono">{formatRupees(balance.dr, " ")}</td>
            <td className="py-2 pr-2 text-right font-mono">{formatRupees(balance.cr, " ")}</td>
            <td />
          </tr>
        </tfoot>
      </table>
      <p role="status" className={cn("text-sm font-medium", balanceTone(balance))}>
        {balance.status}
      </p>
    </>
  );
}
