import { useEffect, useRef } from "react";
import { HubTile, PageHeader, type Tone } from "../../components/ui";

/** The settings hub's tiles, in the order they stand: route, title, blurb, icon, accent. */
export const SETTINGS_TILES: [route: string, title: string, blurb: string, icon: string, accent: Tone][] = [
  ["/settings/store", "Store info", "Store name, GSTIN, drug license, address, owner.", "🏪", "blue"],
  [
    "/settings/policy",
    "Policies",
    "Strict Schedule H, allow negative stock, GST rounding, FY start month, invoice prefix.",
    "⚖️",
    "indigo",
  ],
  [
    "/settings/printers",
    "Printers",
    "Map document types to OS printers + paper formats. Required for thermal / dot-matrix print.",
    "🖨️",
    "slate",
  ],
  [
    "/settings/backup",
    "Backup & restore",
    "Snapshot the database to a folder, USB or cloud; restore from any earlier backup.",
    "💾",
    "emerald",
  ],
  [
    "/settings/whatsapp",
    "WhatsApp Business",
    "Connect Meta's official Cloud API to send approved template messages (refill / dues / receipts).",
    "💬",
    "emerald",
  ],
  [
    "/settings/smtp",
    "Email (SMTP)",
    "Send POs, invoices, refill reminders, and statements via Gmail / Outlook / Zoho / custom SMTP.",
    "📧",
    "blue",
  ],
  [
    "/settings/einvoice",
    "E-invoice (NIC IRP)",
    "Generate IRN + signed QR for bills to registered (GSTIN) buyers via your registered GSP. Mandatory above ₹5cr turnover.",
    "🧾",
    "violet",
  ],
  [
    "/settings/schemes",
    "Schemes / discounts",
    "Per-product, per-manufacturer or per-bill discount rules. Suggested at billing time; cashier can override.",
    "🏷️",
    "amber",
  ],
  [
    "/settings/bulk-mrp",
    "Bulk MRP / Rate update",
    "Mass-update MRP and PTR across batches by % or absolute value. Filter by product, manufacturer, or schedule.",
    "💱",
    "amber",
  ],
  [
    "/settings/assets",
    "Asset register",
    "Furniture, computers, refrigerators, vehicles. Tracks purchase cost + depreciation rate.",
    "🪑",
    "indigo",
  ],
  [
    "/settings/fy-closure",
    "Year-End Closure",
    "Snapshot the Balance Sheet + P&L at FY-end as a permanent record. Books are not locked.",
    "📸",
    "violet",
  ],
  [
    "/settings/maintenance",
    "Maintenance / Audit purge",
    "Free up disk space by purging old audit logs and SENT print queue rows beyond retention.",
    "🧹",
    "red",
  ],
];

/** The settings area's start: one tile per settings screen; the first tile has the focus. */
export function SettingsHub() {
  const grid = useRef<HTMLDivElement>(null);
  useEffect(() => {
    grid.current?.querySelector<HTMLElement>("a")?.focus();
  }, []);
  return (
    <div className="flex flex-col gap-5 p-6">
      <PageHeader title="Settings" subtitle="Per-branch configuration." />
      <div ref={grid} className="grid auto-rows-fr grid-cols-1 gap-4 md:grid-cols-2">
        {SETTINGS_TILES.map(([to, title, blurb, icon, accent]) => (
          <HubTile key={to} to={to} title={title} blurb={blurb} icon={icon} accent={accent} />
        ))}
      </div>
    </div>
  );
}
