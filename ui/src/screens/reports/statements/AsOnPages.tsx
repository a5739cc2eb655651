import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { financials } from "../../../api/client";
import { Badge, Card, CardHeader, PageHeader, StatCard, TextField, type Tone } from "../../../components/ui";
import { readDecimal } from "../../../lib/decimal";
import { todayText } from "../../../lib/dates";
import { BackToReports, ExportButton, MoneyCell, rupees, StateLine } from "./kit";
import { balanceSheetCsv, positiveOrDash, trialBalanceCsv } from "./statements";
import { showDate } from "../../../lib/dates";

const TYPE_TONES: Record<string, Tone> = {
  CUSTOMER: "blue",
  SUPPLIER: "indigo",
  CASH: "emerald",
  INCOME: "amber",
  PURCHASES: "amber",
  EXPENSE: "amber",
  DERIVED: "neutral",
};

function AsOnField({ value, onChange }: { value: string; onChange: (v: string) => void }) {
  return <TextField label="As on" type="date" className="w-44" autoFocus value={value} onChange={(e) => onChange(e.target.value)} />;
}

/** Balances of every party, cash and bank as on a date, with the check that the vouchers balance. */
export function TrialBalancePage() {
  const [asOn, setAsOn] = useState(todayText);
  const q = useQuery({
    queryKey: ["financials", "trial-balance", asOn],
    queryFn: () => financials.trialBalance(asOn ? { as_on: asOn } : null),
  });
  const t = q.data;
  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Trial Balance"
        subtitle="Party, cash and bank balances as on the chosen date. Tamro keeps a party ledger, so income, purchases and capital appear as a single derived line that makes the statement foot."
        actions={
          <>
            <BackToReports />
            <ExportButton csv={t ? () => trialBalanceCsv(t, asOn) : null} />
          </>
        }
      />
      <div className="flex flex-wrap items-end gap-3">
        <AsOnField value={asOn} onChange={setAsOn} />
        {t && (
          <>
            {t.vouchers_consistent ? (
              <Badge size="md" tone="emerald">
                ✓ Vouchers consistent
              </Badge>
            ) : (
              <Badge size="md" tone="red">
                ⚠ {t.inconsistent_vouchers.length} voucher(s) don't balance
              </Badge>
            )}
            <Badge size="md">{t.rows.length} accounts</Badge>
          </>
        )}
      </div>
      {q.isLoading ? (
        <StateLine>Loading…</StateLine>
      ) : !t ? (
        <StateLine>No data</StateLine>
      ) : (
        <Card>
          <CardHeader title={`Trial Balance as on ${t.as_on ? showDate(t.as_on) : "today"}`} />
          <table className="w-full text-sm">
            <thead>
              <tr className="border-b border-slate-200 text-left text-[11px] font-semibold tracking-wide text-slate-500 uppercase">
                <th className="px-3 py-2">Type</th>
                <th className="px-3 py-2">Account</th>
                <th className="px-3 py-2 text-right">Debit</th>
                <th className="px-3 py-2 text-right">Credit</th>
              </tr>
            </thead>
            <tbody>
              {t.rows.length === 0 ? (
                <tr>
                  <td colSpan={4} className="px-3 py-6 text-center text-slate-500">
                    No accounts with non-zero balance
                  </td>
                </tr>
              ) : (
                t.rows.map((r, i) => (
                  <tr key={`${r.party_type}-${r.party_id ?? i}`} className="border-b border-slate-100">
                    <td className="px-3 py-2">
                      <Badge tone={TYPE_TONES[r.party_type] ?? "violet"}>{r.party_type}</Badge>
                    </td>
                    <td className="px-3 py-2">{r.party_name}</td>
                    <MoneyCell amount={positiveOrDash(r.debit)} />
                    <MoneyCell amount={positiveOrDash(r.credit)} />
                  </tr>
                ))
              )}
              <tr className="bg-slate-50 font-semibold">
                <td className="px-3 py-2" colSpan={2}>
                  Totals
                </td>
                <MoneyCell amount={t.total_debit} />
                <MoneyCell amount={t.total_credit} />
              </tr>
            </tbody>
          </table>
        </Card>
      )}
    </div>
  );
}

function LinesCard({ title, subtitle, lines, totals }: { title: string; subtitle: string; lines: { label: string; amount: string }[]; totals: [string, string][] }) {
  return (
    <Card>
      <CardHeader title={title} subtitle={subtitle} />
      <table className="w-full text-sm">
        <tbody>
          {lines.map((l) => (
            <tr key={l.label} className="border-b border-slate-100">
              <td className="px-3 py-2">{l.label}</td>
              <MoneyCell amount={l.amount} />
            </tr>
          ))}
          {totals.map(([label, amount]) => (
            <tr key={label} className="bg-slate-50 font-semibold">
              <td className="px-3 py-2">{label}</td>
              <MoneyCell amount={amount} />
            </tr>
          ))}
        </tbody>
      </table>
    </Card>
  );
}

/** What the business owns against what it owes, as on a date. */
export function BalanceSheetPage() {
  const [asOn, setAsOn] = useState(todayText);
  const q = useQuery({
    queryKey: ["financials", "balance-sheet", asOn],
    queryFn: () => financials.balanceSheet(asOn ? { as_on: asOn } : null),
  });
  const b = q.data;
  const negative = b ? readDecimal(b.net_worth).isNegative() : false;
  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Balance Sheet"
        subtitle="Snapshot of what the business owns (assets) vs owes (liabilities). Difference = net worth."
        actions={
          <>
            <BackToReports />
            <ExportButton csv={b ? () => balanceSheetCsv(b, asOn) : null} />
          </>
        }
      />
      <AsOnField value={asOn} onChange={setAsOn} />
      {q.isLoading ? (
        <StateLine>Computing…</StateLine>
      ) : !b ? (
        <StateLine>No data</StateLine>
      ) : (
        <>
          <div className="grid gap-4 md:grid-cols-3">
            <StatCard label="Total assets" value={rupees(b.total_assets)} sub={`${b.assets.length} categories`} accent="blue" />
            <StatCard label="Total liabilities" value={rupees(b.total_liabilities)} sub={`${b.liabilities.length} categories`} accent="amber" />
            <StatCard
              label="Net worth (Equity)"
              value={rupees(b.net_worth)}
              sub="Assets − Liabilities"
              icon={negative ? "🔴" : "🟢"}
              accent={negative ? "red" : "emerald"}
            />
          </div>
          <div className="grid gap-4 lg:grid-cols-2">
            <LinesCard title="Assets" subtitle="What we own" lines={b.assets} totals={[["Total assets", b.total_assets]]} />
            <LinesCard
              title="Liabilities + Equity"
              subtitle="What we owe + net worth"
              lines={b.liabilities}
              totals={[
                ["Total liabilities", b.total_liabilities],
                ["Net worth (Equity)", b.net_worth],
                ["Total liabilities + equity", b.total_assets],
              ]}
            />
          </div>
        </>
      )}
    </div>
  );
}
