import type { Tone } from "../../components/ui";

export interface ReportCatalogueEntry {
  route: string;
  title: string;
  blurb: string;
  icon: string;
  accent: Tone;
}

const entry = (route: string, title: string, blurb: string, icon: string, accent: Tone): ReportCatalogueEntry => ({
  route,
  title,
  blurb,
  icon,
  accent,
});

/** Every report, register, statement and voucher screen, in the hub's order. */
export const REPORT_CATALOGUE: ReportCatalogueEntry[] = [
  entry("/reports/sales", "Sales register", "Bill-by-bill list with GST split, payment mode, and totals. CSV export.", "📋", "blue"),
  entry("/reports/gst", "GST summary (GSTR-1 / 3B)", "Outward supplies by GST rate, B2B vs B2C; ITC from GRNs; net liability preview.", "📊", "indigo"),
  entry("/reports/schedule-h", "Schedule H / H1 register", "Restricted-drug sales: prescriber, registration, patient, batch, expiry. Inspector-ready.", "💊", "amber"),
  entry("/reports/customer-aging", "Customer aging", "Outstanding balances bucketed 0–30 / 31–60 / 61–90 / 90+ days.", "💰", "emerald"),
  entry("/reports/customer-ledger", "Customer ledger", "Per-customer account statement: bills, receipts, returns with running balance.", "📒", "blue"),
  entry("/reports/supplier-ledger", "Supplier ledger", "Per-supplier account statement: GRNs, payments, returns with running balance.", "📕", "indigo"),
  entry("/accounting/receipts", "Receipts (cash collection)", "Record customer payments outside bills (cash, UPI, bank, cheque). Auto-posts to ledger.", "🧾", "emerald"),
  entry("/accounting/payments", "Payments (supplier payouts)", "Record payments to suppliers outside GRNs. Auto-posts to ledger.", "💸", "amber"),
  entry("/accounting/expenses", "Expenses", "Operating expenses (rent, salary, utilities). Feeds the P&L statement.", "🧾", "amber"),
  entry("/reports/profit-and-loss", "Profit & Loss", "Net profit = Revenue − COGS (PTR-based) − operating expenses. By date range.", "📊", "emerald"),
  entry("/accounting/cash-book?type=CASH", "Cash book", "All cash inflows & outflows with running balance. Reconcile drawer cash.", "💵", "emerald"),
  entry("/accounting/cash-book?type=BANK", "Bank book", "All bank/UPI/card/cheque movements with running balance.", "🏦", "blue"),
  entry("/reports/trial-balance", "Trial Balance", "Every account with non-zero balance. Total debits should equal total credits.", "⚖️", "indigo"),
  entry("/reports/balance-sheet", "Balance Sheet", "Snapshot of assets, liabilities and net worth as on a given date.", "📑", "violet"),
  entry("/accounting/journal", "Journal vouchers", "Manual debit/credit adjustments — opening balances, transfers, write-offs.", "📓", "slate"),
  entry("/reports/day-book", "Day book", "Date-wise cash position: sales + receipts vs supplier payments. Net cash flow per day.", "📅", "red"),
  entry("/reports/stock-valuation", "Stock valuation", "Current on-hand × purchase rate (cost) and × MRP. Gross-margin headroom snapshot.", "📦", "violet"),
  entry("/reports/salt-wise", "Salt-wise sales", "Sales grouped by composition / generic. Rank molecules by demand for re-ordering.", "🧪", "slate"),
  entry("/reports/top-products", "Top products", "Best-selling medicines ranked by revenue. Spot fast movers and re-order priorities.", "📈", "blue"),
  entry("/reports/slow-moving", "Slow / Non-moving stock", "Items not sold in 30/60/90+ days. Free up locked capital and plan returns.", "🐢", "amber"),
  entry("/reports/doctor-wise", "Doctor-wise sales", "Sales attributed to each prescriber. Patient counts + Schedule H volume.", "🩺", "indigo"),
  entry("/reports/supplier-aging", "Supplier aging", "Payables aging — what we owe each supplier, bucketed 0-30 / 31-60 / 61-90 / 90+ days.", "💸", "amber"),
  entry("/reports/narcotic", "Narcotic register", "Sales of products marked as narcotic — inspector-ready audit trail under NDPS Act.", "⚠️", "red"),
  entry("/reports/manufacturer-wise", "Manufacturer-wise sales", "Sales grouped by manufacturer (one line per maker). Plan volume discounts.", "🏭", "indigo"),
  entry("/reports/abc", "ABC analysis (Pareto)", "A/B/C classification by revenue. Focus inventory effort on critical-few.", "🎯", "blue"),
  entry("/reports/hourly", "Hourly sales", "Bills + revenue distributed across 24 hours. Plan staff for peak times.", "⏰", "violet"),
  entry("/reports/refill-reminders", "Refill reminders", "Customers due for refill of chronic medicines. Send WhatsApp reminders.", "🔔", "emerald"),
  entry("/reports/salesman-commission", "Salesman commission", "Per-salesman gross sales × commission %. Tag bills with salesman.", "🧑‍💼", "indigo"),
  entry("/accounting/pdc", "Post-Dated Cheques", "Track future-dated cheques. Mark cleared / bounced when due.", "📝", "amber"),
  entry("/reports/hsn-summary", "HSN Summary (GSTR-1)", "Sales by HSN × GST rate. Required for GSTR-1 HSN section. CSV export.", "🧮", "blue"),
  entry("/inventory/adjustments", "Stock adjustments", "Cycle counts, expiry write-offs, damage. Reconcile physical vs system stock.", "📋", "amber"),
  entry("/inventory/cold-chain", "Cold Chain Log", "Fridge temperature trail (2-8°C). Out-of-range readings auto-flag as alarms.", "🌡️", "indigo"),
  entry("/purchase/returns", "Purchase returns / Debit notes", "Goods returned to supplier (expired / damaged / wrong delivery / surplus).", "↩️", "red"),
  entry("/reports/tally", "Tally export", "Day Book vouchers (sales + purchases) as Tally Prime / ERP 9 importable XML.", "📤", "blue"),
];
