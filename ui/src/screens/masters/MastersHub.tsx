import { HubTile, PageHeader } from "../../components/ui";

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
