import type { ComponentType } from "react";
import { createBrowserRouter, Navigate, type RouteObject } from "react-router";
import { SetupGate, SignInGate } from "../gates/gates";
import { AppShell } from "../shell/AppShell";
import { ComingSoonPage, ErrorPage, NotFoundPage } from "../shell/pages";
import { ROUTE_TABLE } from "./routeTable";

function GatedShell() {
  return (
    <SetupGate>
      <SignInGate>
        <AppShell />
      </SignInGate>
    </SetupGate>
  );
}

/** Loads a screen's code (its own chunk, fetched the first time the address is opened). */
type ScreenLoader = () => Promise<ComponentType>;

/**
 * Screens that exist, one address a line; every other address of the route
 * table waits for a later release. Each screen is its own chunk, so the
 * sign-in screen loads only the shell and the gates.
 */
const SCREENS: Record<string, ScreenLoader> = {
  "/help": () => import("../screens/HelpPage").then((m) => m.HelpPage),
  "/tools/scanner": () => import("../screens/ScanTestScreen").then((m) => m.ScanTestScreen),
  "/sales": () => import("../screens/sales/SalesListScreen").then((m) => m.SalesListScreen),
  "/sales/:id": () => import("../screens/sales/BillScreen").then((m) => m.BillScreen),
  "/sales/:id/return": () => import("../screens/sales/SalesReturnScreen").then((m) => m.SalesReturnScreen),
  "/sales/dc": () => import("../screens/sales/ChallanListScreen").then((m) => m.ChallanListScreen),
  "/sales/dc/new": () => import("../screens/sales/ChallanFormScreen").then((m) => m.ChallanFormScreen),
  "/sales/dc/:id": () => import("../screens/sales/ChallanScreen").then((m) => m.ChallanScreen),
  "/sales/new": () => import("../screens/sales/BillingScreen").then((m) => m.BillingScreen),
  "/sales/estimates": () => import("../screens/sales/EstimateListScreen").then((m) => m.EstimateListScreen),
  "/sales/estimates/new": () => import("../screens/sales/EstimateFormScreen").then((m) => m.EstimateFormScreen),
  "/sales/estimates/:id": () => import("../screens/sales/EstimateScreen").then((m) => m.EstimateScreen),
  "/masters": () => import("../screens/masters/MasterScreens").then((m) => m.MastersHub),
  "/masters/products": () => import("../screens/masters/ProductMasterScreen").then((m) => m.ProductMasterScreen),
  "/masters/products/import": () => import("../screens/masters/ProductImportScreen").then((m) => m.ProductImportScreen),
  "/masters/products/labels": () => import("../screens/masters/LabelsScreen").then((m) => m.LabelsScreen),
  "/masters/suppliers": () => import("../screens/masters/MasterScreens").then((m) => m.SuppliersScreen),
  "/masters/customers": () => import("../screens/masters/MasterScreens").then((m) => m.CustomersScreen),
  "/masters/doctors": () => import("../screens/masters/MasterScreens").then((m) => m.DoctorsScreen),
  "/masters/racks": () => import("../screens/masters/MasterScreens").then((m) => m.RacksScreen),
  "/masters/salesmen": () => import("../screens/masters/MasterScreens").then((m) => m.SalesmenScreen),
  "/masters/banks": () => import("../screens/masters/MasterScreens").then((m) => m.BanksScreen),
  "/inventory": () => import("../screens/inventory/StockListScreen").then((m) => m.StockListScreen),
  "/inventory/adjustments": () => import("../screens/inventory/AdjustmentListScreen").then((m) => m.AdjustmentListScreen),
  "/inventory/adjustments/new": () => import("../screens/inventory/AdjustmentEntryScreen").then((m) => m.AdjustmentEntryScreen),
  "/inventory/opening-stock": () => import("../screens/inventory/OpeningStockScreen").then((m) => m.OpeningStockScreen),
  "/inventory/cold-chain": () => import("../screens/inventory/ColdChainScreen").then((m) => m.ColdChainScreen),
  "/purchase": () => import("../screens/purchase/GrnListScreen").then((m) => m.GrnListScreen),
  "/purchase/new": () => import("../screens/purchase/GrnEntryScreen").then((m) => m.GrnEntryScreen),
  "/purchase/:id": () => import("../screens/purchase/GrnScreen").then((m) => m.GrnScreen),
  "/purchase/auto-po": () => import("../screens/purchase/AutoPoScreen").then((m) => m.AutoPoScreen),
  "/purchase/po": () => import("../screens/purchase/PoListScreen").then((m) => m.PoListScreen),
  "/purchase/po/new": () => import("../screens/purchase/PoEntryScreen").then((m) => m.PoEntryScreen),
  "/purchase/po/:id": () => import("../screens/purchase/PoScreen").then((m) => m.PoScreen),
  "/purchase/returns": () => import("../screens/purchase/ReturnListScreen").then((m) => m.ReturnListScreen),
  "/purchase/returns/new": () => import("../screens/purchase/ReturnEntryScreen").then((m) => m.ReturnEntryScreen),
  "/purchase/returns/:id": () => import("../screens/purchase/ReturnScreen").then((m) => m.ReturnScreen),
  "/reports": () => import("../screens/reports/ReportsHub").then((m) => m.ReportsHub),
  "/reports/profit-and-loss": () => import("../screens/reports/statements/ProfitAndLossPage").then((m) => m.ProfitAndLossPage),
  "/reports/trial-balance": () => import("../screens/reports/statements/AsOnPages").then((m) => m.TrialBalancePage),
  "/reports/balance-sheet": () => import("../screens/reports/statements/AsOnPages").then((m) => m.BalanceSheetPage),
  "/reports/customer-ledger": () => import("../screens/reports/statements/PartyLedgerPage").then((m) => m.CustomerLedgerPage),
  "/reports/supplier-ledger": () => import("../screens/reports/statements/PartyLedgerPage").then((m) => m.SupplierLedgerPage),
  "/accounting/cash-book": () => import("../screens/reports/statements/CashBookPage").then((m) => m.CashBookPage),
  "/accounting/receipts": () => import("../screens/accounting/PartyVoucherPage").then((m) => m.ReceiptsPage),
  "/accounting/payments": () => import("../screens/accounting/PartyVoucherPage").then((m) => m.PaymentsPage),
  "/accounting/expenses": () => import("../screens/accounting/ExpensesPage").then((m) => m.ExpensesPage),
  "/accounting/journal": () => import("../screens/accounting/JournalVouchersPage").then((m) => m.JournalVouchersPage),
  "/accounting/pdc": () => import("../screens/accounting/PostDatedChequesPage").then((m) => m.PostDatedChequesPage),
  "/reports/sales": () => import("../screens/reports/registers/SalesRegisterPage").then((m) => m.SalesRegisterPage),
  "/reports/gst": () => import("../screens/reports/registers/GstSummaryPage").then((m) => m.GstSummaryPage),
  "/reports/hsn-summary": () => import("../screens/reports/registers/RegisterPages").then((m) => m.HsnSummaryPage),
  "/reports/schedule-h": () => import("../screens/reports/registers/RegisterPages").then((m) => m.ScheduleHRegisterPage),
  "/reports/narcotic": () => import("../screens/reports/registers/RegisterPages").then((m) => m.NarcoticRegisterPage),
  "/reports/day-book": () => import("../screens/reports/registers/BookPages").then((m) => m.DayBookPage),
  "/reports/stock-valuation": () => import("../screens/reports/registers/StockValuationPage").then((m) => m.StockValuationPage),
  "/reports/salt-wise": () => import("../screens/reports/registers/BookPages").then((m) => m.SaltWiseSalesPage),
  "/reports/tally": () => import("../screens/reports/registers/TallyExportPage").then((m) => m.TallyExportPage),
  "/reports/top-products": () => import("../screens/reports/analytics/AnalyticsPages").then((m) => m.TopProductsPage),
  "/reports/slow-moving": () => import("../screens/reports/analytics/AnalyticsPages").then((m) => m.SlowMovingStockPage),
  "/reports/doctor-wise": () => import("../screens/reports/analytics/AnalyticsPages").then((m) => m.DoctorWiseSalesPage),
  "/reports/manufacturer-wise": () => import("../screens/reports/analytics/AnalyticsPages").then((m) => m.ManufacturerWiseSalesPage),
  "/reports/abc": () => import("../screens/reports/analytics/AnalyticsPages").then((m) => m.AbcAnalysisPage),
  "/reports/hourly": () => import("../screens/reports/analytics/AnalyticsPages").then((m) => m.HourlySalesPage),
  "/reports/salesman-commission": () => import("../screens/reports/analytics/AnalyticsPages").then((m) => m.SalesmanCommissionPage),
  "/reports/customer-aging": () => import("../screens/reports/analytics/OutreachPages").then((m) => m.CustomerAgingPage),
  "/reports/supplier-aging": () => import("../screens/reports/analytics/OutreachPages").then((m) => m.SupplierAgingPage),
  "/reports/refill-reminders": () => import("../screens/reports/analytics/OutreachPages").then((m) => m.RefillRemindersPage),
  "/settings": () => import("../screens/settings/SettingsHub").then((m) => m.SettingsHub),
  "/settings/store": () => import("../screens/settings/StoreScreen").then((m) => m.StoreScreen),
  "/settings/policy": () => import("../screens/settings/PolicyScreen").then((m) => m.PolicyScreen),
  "/settings/printers": () => import("../screens/settings/PrintersScreen").then((m) => m.PrintersScreen),
  "/settings/backup": () => import("../screens/settings/BackupScreen").then((m) => m.BackupScreen),
  "/settings/maintenance": () => import("../screens/settings/MaintenanceScreen").then((m) => m.MaintenanceScreen),
  "/settings/fy-closure": () => import("../screens/settings/FyClosureScreen").then((m) => m.FyClosureScreen),
  "/settings/assets": () => import("../screens/settings/AssetsScreen").then((m) => m.AssetsScreen),
  "/settings/whatsapp": () => import("../screens/settings/WhatsAppScreen").then((m) => m.WhatsAppScreen),
  "/settings/smtp": () => import("../screens/settings/SmtpScreen").then((m) => m.SmtpScreen),
  "/settings/einvoice": () => import("../screens/settings/EInvoiceScreen").then((m) => m.EInvoiceScreen),
  "/settings/schemes": () => import("../screens/settings/SchemesScreen").then((m) => m.SchemesScreen),
  "/settings/bulk-mrp": () => import("../screens/settings/BulkPriceScreen").then((m) => m.BulkPriceScreen),
};

/** The screens that exist under an area whose own page is still to come (its waiting page links to them). */
function builtBelow(path: string): [path: string, title: string][] {
  return ROUTE_TABLE.filter(([p]) => p.startsWith(`${path}/`) && !p.includes(":") && p in SCREENS);
}

function lazyScreen(load: ScreenLoader): RouteObject["lazy"] {
  return async () => ({ Component: await load() });
}

// The setup gate is outermost, then sign-in, then the shell, whose main area
// draws the screen of the address. Static segments win over parameters
// ("/sales/new" is billing, not the bill "new"). A screen that throws shows
// the error page in the main area; a failure of the shell itself, over the
// whole window. The router keeps the previous screen on view while the next
// one's chunk loads.
export const routes: RouteObject[] = [
  {
    path: "/",
    element: <GatedShell />,
    errorElement: <ErrorPage fullWindow />,
    hydrateFallbackElement: <div aria-busy="true" />,
    children: [
      {
        errorElement: <ErrorPage />,
        children: [
          { index: true, lazy: lazyScreen(() => import("../screens/dashboard/DashboardScreen").then((m) => m.DashboardScreen)) },
          // The window opens the entry page by its file name: that is the start too.
          { path: "index.html", element: <Navigate to="/" replace /> },
          ...Object.entries(SCREENS).map(([path, load]) => ({ path, lazy: lazyScreen(load) })),
          ...ROUTE_TABLE.filter(([path]) => !(path in SCREENS)).map(([path, title]) => ({
            path,
            element: <ComingSoonPage title={title} links={builtBelow(path)} />,
          })),
          { path: "*", element: <NotFoundPage /> },
        ],
      },
    ],
  },
];

export function createAppRouter() {
  return createBrowserRouter(routes);
}
