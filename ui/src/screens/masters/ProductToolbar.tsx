// The product list's long actions: load the built-in medicine list, import and
// export CSV, print labels and remove duplicates. Each disables its own button
// while it runs; the list stays usable meanwhile.

import { Link } from "react-router";
import { useMutation } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands, products } from "../../api/client";
import { Button, buttonClasses } from "../../components/ui";
import { errorMessage } from "../../lib/bridge";
import { EMBEDDED_CATALOG_TEXT } from "../../lib/catalog";
import { todayText } from "../../lib/dates";
import { askConfirmation, saveFileDialog } from "../../lib/platform";
import { catalogLoaded, duplicatesRemoved } from "./productList";

export function ProductToolbar({ totalCount, onChanged }: { totalCount: number; onChanged: () => unknown }) {
  const loadCatalog = useMutation({
    mutationFn: commands.importExternalCatalog,
    onSuccess: (r) => {
      const n = catalogLoaded(r);
      toast.success(n.title, { description: n.description });
      void onChanged();
    },
    onError: (e) => toast.error("External catalog import failed", { description: errorMessage(e) }),
  });

  const exportCsv = useMutation({
    mutationFn: async () => {
      const path = await saveFileDialog({
        title: "Export products",
        defaultPath: `tamro-products-${todayText()}.csv`,
        filters: [{ name: "CSV", extensions: ["csv"] }],
      });
      return path === null ? null : { reply: await products.exportCsv(path) };
    },
    onSuccess: (r) => {
      if (r) toast.success("Exported", { description: typeof r.reply === "string" ? r.reply : JSON.stringify(r.reply) });
    },
    onError: (e) => toast.error("Export failed", { description: errorMessage(e) }),
  });

  const dedupe = useMutation({
    mutationFn: products.dedupe,
    onSuccess: (r) => {
      const n = duplicatesRemoved(r);
      toast.success(n.title, { description: n.description });
      void onChanged();
    },
    onError: (e) => toast.error("Dedupe failed", { description: errorMessage(e) }),
  });

  return (
    <div className="flex flex-wrap items-center gap-2">
      <Button
        variant="secondary"
        disabled={loadCatalog.isPending}
        onClick={async () => {
          if (
            await askConfirmation(
              `Load the built-in medicine list (${EMBEDDED_CATALOG_TEXT})?\n\n` +
                "The list ships inside the app — no internet needed. Duplicates by name + manufacturer + HSN are skipped automatically, so it is safe to run multiple times.",
            )
          )
            loadCatalog.mutate();
        }}
      >
        {loadCatalog.isPending ? "Loading…" : "💊 Load medicine list"}
      </Button>
      <Link to="/masters/products/import" className={buttonClasses("secondary")}>
        📂 Import CSV
      </Link>
      <Button
        variant="secondary"
        title="Export current catalog to CSV"
        disabled={exportCsv.isPending || totalCount === 0}
        onClick={() => exportCsv.mutate()}
      >
        {exportCsv.isPending ? "Exporting…" : "💾 Export CSV"}
      </Button>
      <Link to="/masters/products/labels" className={buttonClasses("secondary")}>
        🏷️ Print labels
      </Link>
      <Button
        variant="secondary"
        title="Find and remove duplicate products"
        disabled={dedupe.isPending}
        onClick={async () => {
          if (
            await askConfirmation(
              "Scan the catalog for duplicate products (same name + manufacturer + HSN) and remove them?\n\n" +
                "Keeps the oldest row in each group so existing bills/GRNs stay linked. Removed rows are soft-deleted, not purged.",
            )
          )
            dedupe.mutate();
        }}
      >
        {dedupe.isPending ? "Cleaning…" : "🧹 Remove duplicates"}
      </Button>
    </div>
  );
}
