import { salesmen } from "../../api/client";
import type { Salesman } from "../../api/types";
import { MasterScreen, type MasterConfig } from "./MasterScreen";
import { activeBadge, dash } from "./masterCells";
import * as M from "./masterForms";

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
