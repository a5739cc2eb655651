import { createBrowserRouter, type RouteObject } from "react-router";
import { SetupGate, SignInGate } from "../gates/gates";
import { AppShell } from "../shell/AppShell";
import { ComingSoonPage, ErrorPage, NotFoundPage } from "../shell/pages";
import { HelpPage } from "../screens/HelpPage";
import { LandingPage } from "../screens/LandingPage";
import { ScanTestScreen } from "../screens/ScanTestScreen";
import { BillScreen } from "../screens/sales/BillScreen";
import { ChallanFormScreen } from "../screens/sales/ChallanFormScreen";
import { ChallanListScreen } from "../screens/sales/ChallanListScreen";
import { ChallanScreen } from "../screens/sales/ChallanScreen";
import { EstimateFormScreen } from "../screens/sales/EstimateFormScreen";
import { EstimateListScreen } from "../screens/sales/EstimateListScreen";
import { EstimateScreen } from "../screens/sales/EstimateScreen";
import { SalesListScreen } from "../screens/sales/SalesListScreen";
import { SalesReturnScreen } from "../screens/sales/SalesReturnScreen";
import { BillingScreen } from "../screens/sales/BillingScreen";
import {
  BanksScreen,
  CustomersScreen,
  DoctorsScreen,
  MastersHub,
  RacksScreen,
  SalesmenScreen,
  SuppliersScreen,
} from "../screens/masters/MasterScreens";
import { LabelsScreen } from "../screens/masters/LabelsScreen";
import { ProductImportScreen } from "../screens/masters/ProductImportScreen";
import { ProductMasterScreen } from "../screens/masters/ProductMasterScreen";
import { AdjustmentEntryScreen } from "../screens/inventory/AdjustmentEntryScreen";
import { AdjustmentListScreen } from "../screens/inventory/AdjustmentListScreen";
import { ColdChainScreen } from "../screens/inventory/ColdChainScreen";
import { OpeningStockScreen } from "../screens/inventory/OpeningStockScreen";
import { StockListScreen } from "../screens/inventory/StockListScreen";
import { AutoPoScreen } from "../screens/purchase/AutoPoScreen";
import { PoEntryScreen } from "../screens/purchase/PoEntryScreen";
import { PoListScreen } from "../screens/purchase/PoListScreen";
import { PoScreen } from "../screens/purchase/PoScreen";
import { ReturnEntryScreen } from "../screens/purchase/ReturnEntryScreen";
import { ReturnListScreen } from "../screens/purchase/ReturnListScreen";
import { ReturnScreen } from "../screens/purchase/ReturnScreen";
import { GrnEntryScreen } from "../screens/purchase/GrnEntryScreen";
import { GrnListScreen } from "../screens/purchase/GrnListScreen";
import { GrnScreen } from "../screens/purchase/GrnScreen";
import { BulkPriceScreen } from "../screens/settings/BulkPriceScreen";
import { SchemesScreen } from "../screens/settings/SchemesScreen";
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

/** Screens that exist; every other address of the route table waits for a later release. */
const SCREENS: Record<string, RouteObject["element"]> = {
  "/help": <HelpPage />,
  "/tools/scanner": <ScanTestScreen />,
  "/sales": <SalesListScreen />,
  "/sales/:id": <BillScreen />,
  "/sales/:id/return": <SalesReturnScreen />,
  "/sales/dc": <ChallanListScreen />,
  "/sales/dc/new": <ChallanFormScreen />,
  "/sales/dc/:id": <ChallanScreen />,
  "/sales/new": <BillingScreen />,
  "/sales/estimates": <EstimateListScreen />,
  "/sales/estimates/new": <EstimateFormScreen />,
  "/sales/estimates/:id": <EstimateScreen />,
  "/masters": <MastersHub />,
  "/masters/products": <ProductMasterScreen />,
  "/masters/products/import": <ProductImportScreen />,
  "/masters/products/labels": <LabelsScreen />,
  "/masters/suppliers": <SuppliersScreen />,
  "/masters/customers": <CustomersScreen />,
  "/masters/doctors": <DoctorsScreen />,
  "/masters/racks": <RacksScreen />,
  "/masters/salesmen": <SalesmenScreen />,
  "/masters/banks": <BanksScreen />,
  "/inventory": <StockListScreen />,
  "/inventory/adjustments": <AdjustmentListScreen />,
  "/inventory/adjustments/new": <AdjustmentEntryScreen />,
  "/inventory/opening-stock": <OpeningStockScreen />,
  "/inventory/cold-chain": <ColdChainScreen />,
  "/purchase": <GrnListScreen />,
  "/purchase/new": <GrnEntryScreen />,
  "/purchase/:id": <GrnScreen />,
  "/purchase/auto-po": <AutoPoScreen />,
  "/purchase/po": <PoListScreen />,
  "/purchase/po/new": <PoEntryScreen />,
  "/purchase/po/:id": <PoScreen />,
  "/purchase/returns": <ReturnListScreen />,
  "/purchase/returns/new": <ReturnEntryScreen />,
  "/purchase/returns/:id": <ReturnScreen />,
  "/settings/schemes": <SchemesScreen />,
  "/settings/bulk-mrp": <BulkPriceScreen />,
};

/** The screens that exist under an area whose own page is still to come (its waiting page links to them). */
function builtBelow(path: string): [path: string, title: string][] {
  return ROUTE_TABLE.filter(([p]) => p.startsWith(`${path}/`) && !p.includes(":") && p in SCREENS);
}

// The setup gate is outermost, then sign-in, then the shell, whose main area
// draws the screen of the address. Static segments win over parameters
// ("/sales/new" is billing, not the bill "new"). A screen that throws shows
// the error page in the main area; a failure of the shell itself, over the
// whole window.
export const routes: RouteObject[] = [
  {
    path: "/",
    element: <GatedShell />,
    errorElement: <ErrorPage fullWindow />,
    children: [
      {
        errorElement: <ErrorPage />,
        children: [
          { index: true, element: <LandingPage /> },
          ...Object.entries(SCREENS).map(([path, element]) => ({ path, element })),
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
