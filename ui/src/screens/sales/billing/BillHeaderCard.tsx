import { useQuery } from "@tanstack/react-query";
import type Decimal from "decimal.js";
import { salesmen } from "../../../api/client";
import { PartyPicker } from "../../../components/picker/PartyPicker";
import { Card, CardBody, CardHeader, SelectField, TextField } from "../../../components/ui";
import type { BillHeader } from "../billDraft";
import { CreditPanel, useOutstanding } from "./CreditPanel";

/** Who the bill is for: date, customer or walk-in, salesman, doctor and prescription. */
export function BillHeaderCard({
  header,
  patch,
  creditDue,
}: {
  header: BillHeader;
  patch: (p: Partial<BillHeader>) => void;
  creditDue: Decimal;
}) {
  const salesmanList = useQuery({
    queryKey: ["masters", "salesmen", "active"],
    queryFn: () => salesmen.list({ only_active: true }),
  });
  const outstanding = useOutstanding(header.customer?.id ?? null);
  return (
    <Card>
      <CardHeader title="Customer & prescription" />
      <CardBody className="grid grid-cols-1 gap-3 md:grid-cols-3">
        <TextField label="Bill date" type="date" value={header.billDate} onChange={(e) => patch({ billDate: e.target.value })} />
        <PartyPicker
          kind="customer"
          id="f-customer"
          label="Customer"
          placeholder="— Walk-in / cash —"
          hint="Leave empty for cash walk-in"
          value={header.customer}
          onChange={(customer) => patch({ customer })}
        />
        {header.customer ? (
          <TextField label="Customer phone" value={header.customer.phone ?? ""} disabled readOnly />
        ) : (
          <div className="grid grid-cols-2 gap-3">
            <TextField label="Walk-in name" placeholder="Optional" value={header.walkInName} onChange={(e) => patch({ walkInName: e.target.value })} />
            <TextField label="Walk-in phone" placeholder="Optional" value={header.walkInPhone} onChange={(e) => patch({ walkInPhone: e.target.value })} />
          </div>
        )}
        {header.customer && <CreditPanel customer={header.customer} outstanding={outstanding} due={creditDue} className="md:col-span-3" />}
        <SelectField
          label="Salesman"
          placeholder="— None —"
          hint="Credits this sale for commission"
          value={header.salesmanId}
          options={(salesmanList.data ?? []).map((s) => ({
            value: s.id,
            label: s.commission_pct ? `${s.name} · ${s.commission_pct}%` : s.name,
          }))}
          onChange={(e) => patch({ salesmanId: e.target.value })}
        />
        <PartyPicker
          kind="doctor"
          id="f-doctor"
          label="Doctor"
          placeholder="— None —"
          hint="Required for Schedule H/H1"
          value={header.doctor}
          onChange={(doctor) => patch({ doctor })}
        />
        <TextField label="Prescription no." placeholder="Rx number" value={header.prescriptionNo} onChange={(e) => patch({ prescriptionNo: e.target.value })} />
        <TextField label="Prescription date" type="date" value={header.prescriptionDate} onChange={(e) => patch({ prescriptionDate: e.target.value })} />
        <TextField label="Patient name" placeholder="As on prescription" value={header.patientName} onChange={(e) => patch({ patientName: e.target.value })} />
        <TextField label="Patient address" placeholder="Optional" value={header.patientAddress} onChange={(e) => patch({ patientAddress: e.target.value })} />
      </CardBody>
    </Card>
  );
}
