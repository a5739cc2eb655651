import type { ReactNode } from "react";
import { Link } from "react-router";
import { Button, buttonClasses, Card, CardBody } from "../../../components/ui";
import { cn } from "../../../lib/cn";
import { formatRupees, showRupees } from "../../../lib/money";
import { downloadCsv, type CsvRows } from "../frame";

/** "₹ " and the grouped amount, a minus before the sign ("-₹ 2,508.00"). */
export const rupees = (amount: string | null | undefined) => formatRupees(amount, " ");

export function BackToReports() {
  return (
    <Link to="/reports" className={buttonClasses("secondary")}>
      ← Reports
    </Link>
  );
}

/** "Export CSV": enabled once there is something to save. */
export function ExportButton({
  csv,
  disabled,
  label = "Export CSV",
}: {
  csv: (() => { fileName: string; rows: CsvRows }) | null;
  disabled?: boolean;
  label?: string;
}) {
  return (
    <Button
      variant="secondary"
      disabled={!csv || disabled}
      onClick={() => {
        if (!csv) return;
        const { fileName, rows } = csv();
        void downloadCsv(fileName, rows);
      }}
    >
      {label}
    </Button>
  );
}

/** A page's state line in place of its statement ("Loading…", "No data"). */
export function StateLine({ children }: { children: ReactNode }) {
  return (
    <Card>
      <CardBody>
        <p className="py-6 text-center text-sm text-slate-500">{children}</p>
      </CardBody>
    </Card>
  );
}

/** A money cell: right-aligned, grouped, "—" when absent. */
export function MoneyCell({ amount, className }: { amount: string | null; className?: string }) {
  return <td className={cn("px-3 py-2 text-right font-mono", className)}>{amount === null ? "—" : showRupees(amount)}</td>;
}
