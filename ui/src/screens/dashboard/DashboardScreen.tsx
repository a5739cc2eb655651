import { useEffect, useRef } from "react";
import { Link } from "react-router";
import { RestoreRejectedNotice } from "../../components/RestoreRejectedNotice";
import { AlertsCard } from "./AlertsCard";
import { DashboardHeader } from "./DashboardHeader";
import { ExpiringSoonCard, PendingOrdersCard, RecentPurchasesCard, TopCustomersCard } from "./ListCards";
import { QuickActionTile } from "./parts";
import { RecentBills } from "./RecentBills";
import { SalesStats } from "./SalesStats";
import { StoreStats } from "./StoreStats";
import { TrendCards } from "./TrendCards";
import { useDashboardData } from "./useDashboardData";

export function DashboardScreen() {
  const d = useDashboardData();
  const first = useRef<HTMLDivElement>(null);
  useEffect(() => {
    first.current?.querySelector<HTMLElement>("a")?.focus();
  }, []);

  return (
    <div className="flex flex-col gap-5 p-6">
      <DashboardHeader d={d} now={new Date()} />
      <RestoreRejectedNotice dismissible />

      <nav aria-label="Quick actions" ref={first} className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-6">
        <QuickActionTile to="/sales/new" icon="🧾" label="New sale" hint="F1" tone="blue" />
        <QuickActionTile to="/purchase/po/new" icon="🛒" label="New PO" hint="F2" tone="violet" />
        <QuickActionTile to="/purchase/new" icon="📦" label="New GRN" hint="F7" tone="indigo" />
        <QuickActionTile to="/purchase/auto-po" icon="🤖" label="Auto PO" hint="F3" tone="red" />
        <QuickActionTile to="/masters/products" icon="💊" label="Add product" hint="F4" tone="emerald" />
        <QuickActionTile to="/reports" icon="📊" label="View reports" hint="F9" tone="amber" />
      </nav>

      <SalesStats d={d} />
      <StoreStats d={d} />
      <TrendCards d={d} />

      <div className="grid grid-cols-1 gap-4 xl:grid-cols-3">
        <RecentBills q={d.recentBills} />
        <AlertsCard d={d} />
      </div>

      <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-4">
        <TopCustomersCard d={d} />
        <PendingOrdersCard d={d} />
        <RecentPurchasesCard d={d} />
        <ExpiringSoonCard d={d} />
      </div>
      <p className="text-center text-xs text-slate-600">
        Barcode scanner not reading?{" "}
        <Link to="/tools/scanner" className="font-medium text-blue-700 underline-offset-2 hover:underline">
          🔎 Scanner test
        </Link>
      </p>
    </div>
  );
}
