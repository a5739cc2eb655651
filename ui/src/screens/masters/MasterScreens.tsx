import { useState } from "react";
import { bankAccounts, customers, doctors, racks, salesmen, suppliers } from "../../api/client";
import type { BankAccount, Customer, Doctor, Rack, Salesman, Supplier } from "../../api/types";
import { ComposeEmailDialog, useMailSignOff, type MailPrefill } from "../../components/mail/ComposeEmailDialog";
import { Badge, Button, HubTile, PageHeader } from "../../components/ui";
import { openExternal } from "../../lib/platform";
import { whatsAppChatLink } from "../../lib/whatsapp";
import { MasterScreen, type MasterConfig } from "./MasterScreen";
import * as M from "./masterForms";

const dash = (v: string | null | undefined) => (v ? v : "—");
const zero = (v: string | null | undefined) => (v ? v : "0");
const activeBadge = (on: boolean) => (on ? <Badge tone="emerald">Active</Badge> : <Badge tone="neutral">Inactive</Badge>);

const HUB: [route: string, title: string, blurb: string, icon: string][] = [
  ["/masters/products", "Products", "Medicines: HSN, GST rate, units, schedule, barcode, reorder level.", "💊"],
  ["/masters/suppliers", "Suppliers", "Vendors / distributors. GSTIN, drug license, payment terms.", "🏭"],
  ["/masters/customers", "Customers", "Walk-in and credit customers. Phone, address, credit limit.", "👥"],
  ["/masters/doctors", "Doctors", "Prescribers — captured against Schedule H/H1 sales.", "🩺"],
  ["/masters/racks", "Racks", "Physical shelf locations for stock organization.", "🗄️"],
  ["/masters/salesmen", "Salesmen", "Sales staff. Tag on bills to track per-person sales + commission.", "🧑‍💼"],
  ["/masters/banks", "Bank accounts", "Your bank accounts. Used by receipts/payments + PDC tracking.", "🏦"],
];

export function MastersHub() {
  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader title="Masters" subtitle="Reference data the rest of Tamro depends on." />
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
        {HUB.map(([to, title, blurb, icon]) => (
          <HubTile key={to} to={to} title={title} blurb={blurb} icon={icon} />
        ))}
      </div>
    </div>
  );
}

/** The "💬 WA" and "📧 Email" buttons of a supplier or customer row. */
function PartyContactActions({
  row,
  waText,
  emailTitle,
  onEmail,
}: {
  row: { phone: string | null; email: string | null };
  waText: string;
  emailTitle: string;
  onEmail: () => void;
}) {
  const wa = whatsAppChatLink(row.phone, waText);
  return (
    <>
      {wa && (
        <Button size="sm" variant="ghost" title="Open chat in WhatsApp" onClick={() => openExternal(wa)}>
          💬 WA
        </Button>
      )}
      {row.email && (
        <Button size="sm" variant="ghost" title={emailTitle} onClick={onEmail}>
          📧 Email
        </Button>
      )}
    </>
  );
}

/** A mail to one party: greeting, a line to type over, and the store's sign-off. */
function usePartyMail() {
  const signOff = useMailSignOff();
  const [mail, setMail] = useState<MailPrefill | null>(null);
  const open = (to: string, subject: string, greeting: string) =>
    setMail({ to, subject, body: [greeting, "", "(Type your message here.)", "", signOff].join("\n") });
  const dialog = (
    <ComposeEmailDialog open={mail !== null} onClose={() => setMail(null)} prefill={mail ?? { to: "", subject: "", body: "" }} />
  );
  return { open, dialog };
}

const listOf =
  <Row,>(list: (query: { q: string | null; limit?: number | null; offset?: number | null }) => Promise<Row[]>) =>
  (q: string | null, limit: number | null, offset: number) =>
    list(limit === null ? { q } : { q, limit, offset });

// ---- suppliers ---------------------------------------------------------------------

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

// ---- customers -----------------------------------------------------------------------

export function CustomersScreen() {
  const mail = usePartyMail();
  const config: MasterConfig<Customer, M.CustomerForm, ReturnType<typeof M.customerInput>> = {
    kind: "customer",
    family: "customers",
    title: "Customers",
    subtitle: "Walk-in and credit customers. Phone, address, opening balance, credit limit.",
    searchPlaceholder: "Search by name, phone, GSTIN…",
    newLabel: "+ New customer",
    sheetDescription: "GSTIN required only for B2B customers (corporate, hospital, etc.)",
    empty: {
      icon: "👥",
      title: "No customers yet",
      text: "Walk-in cash sales don't need a customer record. Add registered customers to track credit, GSTIN, or refill reminders.",
      button: "Add your first customer",
    },
    columns: [
      { id: "name", header: "Name", cell: (r) => <span className="font-medium">{r.name}</span> },
      { id: "phone", header: "Phone", value: (r) => dash(r.phone) },
      { id: "gstin", header: "GSTIN", value: (r) => dash(r.gstin) },
      { id: "credit_limit", header: "Credit limit", value: (r) => zero(r.credit_limit) },
      { id: "opening_balance", header: "Opening bal.", value: (r) => zero(r.opening_balance) },
    ],
    fields: [
      { name: "name", label: "Name", required: true },
      { name: "phone", label: "Phone", type: "tel", placeholder: "9876543210" },
      { name: "email", label: "Email", type: "email", hint: "Used for invoice / refill / dues reminders" },
      { name: "date_of_birth", label: "Date of birth", type: "date", hint: "Optional — used for refill reminders" },
      { name: "gstin", label: "GSTIN (B2B)", placeholder: "22AAAAA0000A1Z5" },
      { name: "state_code", label: "State code", placeholder: "22" },
      { name: "opening_balance", label: "Opening balance", inputMode: "decimal", placeholder: "0", hint: "Positive = customer owes us" },
      { name: "credit_limit", label: "Credit limit", inputMode: "decimal", placeholder: "0", hint: "Maximum dues allowed" },
      { name: "address", label: "Address", wide: true, placeholder: "Street, City, PIN" },
      { name: "notes", label: "Notes", wide: true, placeholder: "Allergies, preferences, internal notes" },
    ],
    schema: M.customerSchema,
    defaults: M.customerDefaults,
    toForm: (r) => M.formTexts(M.customerDefaults, r as unknown as Record<string, unknown>),
    toInput: (v) => M.customerInput(M.customerSchema.parse(v)),
    api: { list: listOf(customers.list), create: customers.create, update: customers.update, remove: customers.remove },
    label: (r) => r.name,
    gstinFillsState: "edits",
    rowActions: (r) => (
      <PartyContactActions
        row={r}
        waText={`Hi ${r.name}, this is from your medical store.`}
        emailTitle="Email this customer"
        onEmail={() => mail.open(r.email ?? "", "From your medical store", `Hi ${r.name},`)}
      />
    ),
  };
  return <MasterScreen config={config}>{mail.dialog}</MasterScreen>;
}

// ---- doctors ----------------------------------------------------------------------------

const DOCTORS: MasterConfig<Doctor, M.DoctorForm, ReturnType<typeof M.doctorInput>> = {
  kind: "doctor",
  family: "doctors",
  title: "Doctors",
  subtitle: "Prescribers — captured against Schedule H/H1 sales for compliance.",
  searchPlaceholder: "Search name, reg. no., phone…",
  newLabel: "+ New doctor",
  sheetDescription: "Registration number is needed for Schedule H/H1 prescription compliance.",
  empty: {
    icon: "🩺",
    title: "No doctors yet",
    text: "Doctor records are required for Schedule H/H1 prescription compliance. Add prescribers as you encounter them.",
    button: "Add your first doctor",
  },
  columns: [
    { id: "name", header: "Name", cell: (r) => <span className="font-medium">{r.name}</span> },
    { id: "registration_no", header: "Reg. no.", value: (r) => dash(r.registration_no) },
    { id: "hospital_or_clinic", header: "Hospital / clinic", value: (r) => dash(r.hospital_or_clinic) },
    { id: "phone", header: "Phone", value: (r) => dash(r.phone) },
  ],
  fields: [
    { name: "name", label: "Name", required: true },
    {
      name: "registration_no",
      label: "Registration no.",
      placeholder: "MCI / state council number",
      hint: "Required for Schedule H/H1 prescriptions",
    },
    { name: "hospital_or_clinic", label: "Hospital / clinic" },
    { name: "phone", label: "Phone", type: "tel" },
    { name: "notes", label: "Notes", wide: true, placeholder: "Specialty, internal notes" },
  ],
  schema: M.doctorSchema,
  defaults: M.doctorDefaults,
  toForm: (r) => M.formTexts(M.doctorDefaults, r as unknown as Record<string, unknown>),
  toInput: (v) => M.doctorInput(M.doctorSchema.parse(v)),
  api: { list: listOf(doctors.list), create: doctors.create, update: doctors.update, remove: doctors.remove },
  label: (r) => r.name,
};

export const DoctorsScreen = () => <MasterScreen config={DOCTORS} />;

// ---- racks --------------------------------------------------------------------------------

const RACKS: MasterConfig<Rack, M.RackForm, ReturnType<typeof M.rackInput>> = {
  kind: "rack",
  family: "racks",
  title: "Racks",
  subtitle: "Physical shelf locations to organize stock and speed up picking.",
  searchPlaceholder: "Search code or label…",
  newLabel: "+ New rack",
  sheetDescription: "Codes must be unique per branch. Use short codes like A1, B2, COLD.",
  narrow: true,
  empty: {
    icon: "🗄️",
    title: "No racks yet",
    text: "Rack codes (A1, B2, COLD, etc.) make stock pickable faster and let you label bins.",
    button: "Add your first rack",
  },
  columns: [
    { id: "code", header: "Code", cell: (r) => <span className="font-mono font-medium">{r.code}</span> },
    { id: "label", header: "Label" },
    { id: "description", header: "Description", value: (r) => dash(r.description) },
  ],
  fields: [
    {
      name: "code",
      label: "Code",
      required: true,
      placeholder: "e.g., A1, COLD, EXP",
      hint: "Short identifier — printed on bin labels",
    },
    { name: "label", label: "Label", required: true, placeholder: "e.g., Aisle A, Shelf 1" },
    { name: "description", label: "Description", placeholder: "Optional notes (e.g., 'refrigerated, 2-8°C')" },
  ],
  schema: M.rackSchema,
  defaults: M.rackDefaults,
  toForm: (r) => M.formTexts(M.rackDefaults, r as unknown as Record<string, unknown>),
  toInput: (v) => M.rackInput(M.rackSchema.parse(v)),
  api: { list: listOf(racks.list), create: racks.create, update: racks.update, remove: racks.remove },
  label: (r) => r.code,
  editTitle: (r) => `Edit rack ${r.code}`,
  addedText: (code) => `Added rack ${code}`,
};

export const RacksScreen = () => <MasterScreen config={RACKS} />;

// ---- salesmen -------------------------------------------------------------------------------

const SALESMEN: MasterConfig<Salesman, M.SalesmanForm, ReturnType<typeof M.salesmanInput>> = {
  kind: "salesman",
  family: "salesmen",
  title: "Salesmen",
  subtitle: "Tag bills with a salesman to track per-person sales and commission.",
  searchPlaceholder: "Search name or phone…",
  newLabel: "+ New salesman",
  empty: {
    icon: "🧑‍💼",
    title: "No salesmen yet",
    text: "Add your sales staff so bills can be tagged and commission computed monthly.",
    button: "Add first salesman",
  },
  columns: [
    { id: "name", header: "Name", cell: (r) => <span className="font-medium">{r.name}</span> },
    { id: "phone", header: "Phone", value: (r) => dash(r.phone) },
    { id: "commission_pct", header: "Commission", value: (r) => `${r.commission_pct ?? "0"}%` },
    { id: "is_active", header: "Active", cell: (r) => activeBadge(r.is_active) },
  ],
  fields: [
    { name: "name", label: "Name", required: true },
    { name: "commission_pct", label: "Commission %", inputMode: "decimal", placeholder: "2.5" },
    { name: "phone", label: "Phone", placeholder: "Optional" },
    { name: "email", label: "Email", placeholder: "Optional" },
    { name: "notes", label: "Notes", wide: true, placeholder: "Optional" },
    { name: "is_active", label: "Active", type: "checkbox" },
  ],
  schema: M.salesmanSchema,
  defaults: M.salesmanDefaults,
  toForm: (r) => M.formTexts(M.salesmanDefaults, r as unknown as Record<string, unknown>),
  toInput: (v, touched) => M.salesmanInput(v, touched),
  api: {
    list: (q) => salesmen.list({ q }),
    create: salesmen.create,
    update: salesmen.update,
    remove: salesmen.remove,
  },
  label: (r) => r.name,
  createButton: "Create",
  unpaged: true,
};

export const SalesmenScreen = () => <MasterScreen config={SALESMEN} />;

// ---- bank accounts ------------------------------------------------------------------------------

const BANKS: MasterConfig<BankAccount, M.BankForm, ReturnType<typeof M.bankInput>> = {
  kind: "bank account",
  family: "banks",
  title: "Bank accounts",
  subtitle:
    "Maintain a master of your bank accounts. Used by receipts/payments to identify which bank received or paid.",
  searchPlaceholder: "Search bank, A/C no…",
  newLabel: "+ New bank account",
  empty: {
    icon: "🏦",
    title: "No bank accounts yet",
    text: "Add your bank accounts (current, savings) — receipts and payments can then reference them.",
    button: "Add first account",
  },
  columns: [
    { id: "name", header: "Name", cell: (r) => <span className="font-medium">{r.name}</span> },
    { id: "bank_name", header: "Bank", value: (r) => dash(r.bank_name) },
    { id: "account_no", header: "A/C no.", cell: (r) => <span className="font-mono">{dash(r.account_no)}</span> },
    { id: "ifsc", header: "IFSC", cell: (r) => <span className="font-mono">{dash(r.ifsc)}</span> },
    { id: "is_active", header: "Active", cell: (r) => activeBadge(r.is_active) },
  ],
  fields: [
    { name: "name", label: "Display name", required: true },
    { name: "bank_name", label: "Bank name" },
    { name: "account_no", label: "Account no." },
    { name: "ifsc", label: "IFSC" },
    { name: "branch_addr", label: "Branch address", wide: true },
    { name: "opening_balance", label: "Opening balance (₹)", inputMode: "decimal" },
    { name: "is_active", label: "Active", type: "checkbox" },
    { name: "notes", label: "Notes", wide: true, placeholder: "Optional" },
  ],
  schema: M.bankSchema,
  defaults: M.bankDefaults,
  toForm: (r) => M.formTexts(M.bankDefaults, r as unknown as Record<string, unknown>),
  toInput: (v, touched) => M.bankInput(v, touched),
  api: {
    list: (q) => bankAccounts.list({ q }),
    create: bankAccounts.create,
    update: bankAccounts.update,
    remove: bankAccounts.remove,
  },
  label: (r) => r.name,
  createButton: "Create",
  unpaged: true,
};

export const BanksScreen = () => <MasterScreen config={BANKS} />;
