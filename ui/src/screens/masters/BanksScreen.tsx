import { bankAccounts } from "../../api/client";
import type { BankAccount } from "../../api/types";
import { MasterScreen, type MasterConfig } from "./MasterScreen";
import { activeBadge, dash } from "./masterCells";
import * as M from "./masterForms";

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
    {
      name: "opening_balance",
      label: "Opening balance (₹)",
      inputMode: "decimal",
      hint: "Kept for your reference only: it is not posted to the bank book or the balance sheet.",
    },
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
