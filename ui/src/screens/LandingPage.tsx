import { useQuery } from "@tanstack/react-query";
import { commands } from "../api/client";
import { keys } from "../api/keys";
import { HubTile, Kbd, PageHeader } from "../components/ui";

/** The start page until the dashboard arrives. */
export function LandingPage() {
  const status = useQuery({ queryKey: keys.setupStatus, queryFn: commands.getSetupStatus, staleTime: Infinity });
  const name = status.data?.branch_name;
  return (
    <div className="flex flex-col gap-5 p-6">
      <PageHeader
        title={name ? `Welcome to ${name}` : "Welcome"}
        subtitle="The dashboard with the day's sales, dues and stock alerts is coming in a later release."
      />
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 xl:grid-cols-3">
        <HubTile to="/sales/new" icon="🧾" accent="blue" title="New bill" blurb={<>Bill a customer from stock. Key <Kbd>F1</Kbd></>} />
        <HubTile to="/purchase" icon="📦" accent="emerald" title="Purchase" blurb={<>Goods received notes and orders. Key <Kbd>F7</Kbd></>} />
        <HubTile to="/masters" icon="🗂️" accent="indigo" title="Masters" blurb={<>Products, suppliers, customers, doctors. Key <Kbd>F11</Kbd></>} />
        <HubTile to="/inventory" icon="🏷️" accent="amber" title="Inventory" blurb={<>Stock by batch and expiry. Key <Kbd>F12</Kbd></>} />
        <HubTile to="/reports" icon="📊" accent="violet" title="Reports" blurb={<>Registers, GST and analytics. Key <Kbd>F9</Kbd></>} />
        <HubTile
          to="/tools/scanner"
          icon="🔎"
          accent="slate"
          title="Scanner test"
          blurb="Check the barcode scanner and the product lookup."
          cta="Try it"
        />
      </div>
    </div>
  );
}
