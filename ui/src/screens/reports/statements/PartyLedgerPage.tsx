import { useEffect, useState } from "react";
import { useSearchParams } from "react-router";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { customers, ledgers, suppliers } from "../../../api/client";
import type { Customer, DateRange, Supplier } from "../../../api/types";
import { Card, CardHeader, EmptyState, PageHeader, ReasonButton, StatCard } from "../../../components/ui";
import { ComposeEmailDialog } from "../../../components/mail/ComposeEmailDialog";
import { PartyPicker } from "../../../components/picker/PartyPicker";
import { readDecimal } from "../../../lib/decimal";
import { DateRangeBar } from "../frame";
import { BackToReports, ExportButton, rupees, StateLine } from "./kit";
import { balanceWords, ledgerCsv, ledgerEmail, type PartyKind } from "./statements";
import { StatementTable } from "./StatementTable";
import { showDate } from "../../../lib/dates";

const KINDS = {
  CUSTOMER: {
    word: "customer",
    Word: "Customer",
    param: "customer",
    get: (id: string): Promise<Customer | Supplier | null> => customers.get(id),
    statement: ledgers.customerLedger,
    debitSub: "Bills + adjustments",
    creditSub: "Receipts + returns",
  },
  SUPPLIER: {
    word: "supplier",
    Word: "Supplier",
    param: "supplier",
    get: (id: string): Promise<Customer | Supplier | null> => suppliers.get(id),
    statement: ledgers.supplierLedger,
    debitSub: "Payments to supplier",
    creditSub: "Purchases",
  },
};

/**
 * A customer's or supplier's account statement: opening balance, every
 * document with its running balance, closing balance, CSV and e-mail. The
 * party comes from the address (?customer= / ?supplier=) or the chooser,
 * which searches the whole list as one types.
 */
export function PartyLedgerPage({ kind }: { kind: PartyKind }) {
  const k = KINDS[kind];
  const [params, setParams] = useSearchParams();
  const addressed = params.get(k.param);
  const [party, setParty] = useState<Customer | Supplier | null>(null);
  const [range, setRange] = useState<DateRange>({ from_date: null, to_date: null });
  const [mailOpen, setMailOpen] = useState(false);
  const partyId = addressed ?? party?.id ?? null;

  // A party named by the address is read by its id, however long the list.
  const named = useQuery({
    queryKey: ["masters", `${k.word}s`, "by-id", addressed],
    queryFn: () => k.get(addressed!),
    enabled: addressed !== null,
  });
  useEffect(() => {
    if (named.data) setParty(named.data);
  }, [named.data]);

  const q = useQuery({
    queryKey: ["ledger", k.word, partyId, range.from_date, range.to_date],
    queryFn: () => k.statement({ party_id: partyId!, ...range }),
    enabled: partyId !== null,
  });
  const s = q.data;
  const hasEntries = !!s && s.entries.length > 0;
  const closing = s ? readDecimal(s.closing_balance) : null;
  const words = s ? balanceWords(kind, s.closing_balance) : "";
  // While the statement loads the button waits without a reason.
  const emailReason = partyId === null ? `Pick a ${k.word} first` : s && !hasEntries ? "No transactions in the selected dates" : null;

  const client = useQueryClient();
  const choose = (p: Customer | Supplier | null) => {
    setParty(p);
    // The chooser already holds the party: the address it now names needs no second read.
    if (p) client.setQueryData(["masters", `${k.word}s`, "by-id", p.id], p);
    const next = new URLSearchParams(params);
    if (p) next.set(k.param, p.id);
    else next.delete(k.param);
    setParams(next, { replace: true });
  };

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title={`${k.Word} ledger`}
        subtitle={`Per-${k.word} account statement: opening balance + every bill / receipt / return / adjustment, with running balance.`}
        actions={
          <>
            <BackToReports />
            <ReasonButton
              variant="secondary"
              disabled={!hasEntries}
              reason={emailReason}
              title={
                s?.party_email
                  ? `Email this statement to ${s.party_name}`
                  : "No email on this party — you can still type one in the dialog"
              }
              onClick={() => setMailOpen(true)}
            >
              📧 Email statement
            </ReasonButton>
            <ExportButton csv={s && hasEntries ? () => ledgerCsv(kind, s) : null} />
          </>
        }
      />
      <div className="flex flex-wrap items-end gap-4">
        <div className="w-80">
          <PartyPicker
            kind={k.word as "customer"}
            id={`ledger-${k.word}`}
            label={k.Word}
            placeholder={addressed && !party ? "Loading…" : `— Select ${k.word} —`}
            value={party as never}
            onChange={choose}
          />
        </div>
        <DateRangeBar value={range} onChange={setRange} />
      </div>
      {partyId === null ? (
        <Card>
          <EmptyState icon="📒" title={`Pick a ${k.word}`} description={`Select a ${k.word} above to view their full account ledger with running balance.`} />
        </Card>
      ) : q.isLoading ? (
        <StateLine>Loading ledger…</StateLine>
      ) : !s ? (
        <StateLine>No data</StateLine>
      ) : (
        <>
          <div className="grid gap-4 md:grid-cols-4">
            <StatCard label="Opening balance" value={rupees(s.opening_balance)} sub={s.from_date ? `as on ${showDate(s.from_date)}` : "all-time"} />
            <StatCard label="Total debit" value={rupees(s.total_debit)} sub={k.debitSub} />
            <StatCard label="Total credit" value={rupees(s.total_credit)} sub={k.creditSub} />
            <StatCard label="Closing balance" value={rupees(s.closing_balance)} sub={words} accent={closing!.greaterThan(0) ? "amber" : "emerald"} />
          </div>
          <Card>
            <CardHeader
              title={`${s.party_name}${s.party_phone ? ` · ${s.party_phone}` : ""}`}
              subtitle={`${s.entries.length} ${s.entries.length === 1 ? "entry" : "entries"} in window`}
            />
            <StatementTable
              entries={s.entries}
              opening={s.opening_balance}
              totals={[s.total_debit, s.total_credit, s.closing_balance]}
              sides="party"
              empty={<EmptyState size="sm" icon="📭" title="No transactions" description="No ledger entries in the selected date range." />}
            />
          </Card>
          {mailOpen && <ComposeEmailDialog open prefill={ledgerEmail(kind, s)} onClose={() => setMailOpen(false)} />}
        </>
      )}
    </div>
  );
}

export const CustomerLedgerPage = () => <PartyLedgerPage kind="CUSTOMER" />;
export const SupplierLedgerPage = () => <PartyLedgerPage kind="SUPPLIER" />;
