import { suppliers } from "../../api/client";
import type { Supplier } from "../../api/types";
import { MasterScreen, type MasterConfig } from "./MasterScreen";
import { dash, listOf, PartyContactActions, usePartyMail, zero } from "./masterCells";
import * as M from "./masterForms";

const SUPPLIER_FIELDS: MasterConfig<Supplier, M.SupplierForm, unknown>["fields"] = [
  { name: "name", label: "Name", required: true },
  { name: "phone", label: "Phone", type: "tel", placeholder: "9876543210" },
  { name: "gstin", label: "GSTIN", placeholder: "22AAAAA0000A1Z5", hint: "State code auto-fills from first 2 chars" },
  { name: "state_code", label: "State code", placeholder: "22" },
  { name: "email", label: "Email", type: "email" },
  { name: "drug_license_no", label: "Drug license no.", placeholder: "20B / 21B" },
  { name: "drug_license_expiry", label: "Drug license expiry", type: "date" },
  {
    name: "opening_balance",
    label: "Opening balance",
    inputMode: "decimal",
    placeholder: "0",
    hint: "Positive = we owe vendor, negative = vendor owes us",
  },
  { name: "payment_terms_days", label: "Payment terms (days)", type: "number", min: 0, max: 365, placeholder: "0" },
  { name: "address", label: "Address", wide: true, placeholder: "Street, City, PIN" },
  { name: "notes", label: "Notes", wide: true, placeholder: "Internal notes (visible only to staff)" },
];

export function SuppliersScreen() {
  const mail = usePartyMail();
  const config: MasterConfig<Supplier, M.SupplierForm, ReturnType<typeof M.supplierInput>> = {
    kind: "supplier",
    family: "suppliers",
    title: "Suppliers",
    subtitle: "Vendors / distributors. Used during purchase entry and ledger.",
    searchPlaceholder: "Search by name, phone, GSTIN…",
    newLabel: "+ New supplier",
    sheetDescription: "Fields marked * are required. GSTIN is optional but recommended for B2B reporting.",
    empty: {
      icon: "🏭",
      title: "No suppliers yet",
      text: "Add your distributors so you can record GRNs and track payment terms.",
      button: "Add your first supplier",
    },
    columns: [
      { id: "name", header: "Name", cell: (r) => <span className="font-medium">{r.name}</span> },
      { id: "phone", header: "Phone", value: (r) => dash(r.phone) },
      { id: "gstin", header: "GSTIN", value: (r) => dash(r.gstin) },
      { id: "drug_license_no", header: "Drug license", value: (r) => dash(r.drug_license_no) },
      { id: "opening_balance", header: "Opening bal.", value: (r) => zero(r.opening_balance) },
    ],
    fields: SUPPLIER_FIELDS,
    schema: M.supplierSchema,
    defaults: M.supplierDefaults,
    toForm: (r) => M.formTexts(M.supplierDefaults, r as unknown as Record<string, unknown>),
    toInput: (v) => M.supplierInput(M.supplierSchema.parse(v)),
    api: { list: listOf(suppliers.list), create: suppliers.create, update: suppliers.update, remove: suppliers.remove },
    label: (r) => r.name,
    gstinFillsState: "always",
    rowActions: (r) => (
      <PartyContactActions
        row={r}
        waText={`Hi ${r.name},\n\nFrom your customer (medical store).`}
        emailTitle="Email this supplier"
        onEmail={() => mail.open(r.email ?? "", "From your customer (medical store)", `Dear ${r.name},`)}
      />
    ),
  };
  return <MasterScreen config={config}>{mail.dialog}</MasterScreen>;
}
