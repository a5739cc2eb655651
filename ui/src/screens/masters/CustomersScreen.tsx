import { customers } from "../../api/client";
import type { Customer } from "../../api/types";
import { MasterScreen, type MasterConfig } from "./MasterScreen";
import { dash, listOf, PartyContactActions, usePartyMail, zero } from "./masterCells";
import * as M from "./masterForms";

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
