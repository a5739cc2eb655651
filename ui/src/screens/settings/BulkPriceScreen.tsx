import { useState } from "react";
import { Link, useNavigate } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { errorMessage } from "../../lib/bridge";
import { commands, products } from "../../api/client";
import { families, keys } from "../../api/keys";
import type { BulkUpdateMrpRateInput } from "../../api/types";
import { ProductPicker, type PickedProduct } from "../../components/picker/ProductPicker";
import { Button, buttonClasses, Card, CardBody, PageHeader, SelectField, TextField } from "../../components/ui";
import { askConfirmation } from "../../lib/platform";

type Mode = "product" | "manufacturer" | "schedule";
const MODES: [Mode, string][] = [
  ["product", "A specific product"],
  ["manufacturer", "All products by a manufacturer"],
  ["schedule", "All products under a schedule"],
];
const SCHEDULES = ["OTC", "G", "H", "H1", "X"];

export interface BulkForm {
  mode: Mode;
  product: PickedProduct | null;
  manufacturer: string;
  schedule: string;
  onlyInStock: boolean;
  byPct: boolean;
  mrpPct: string;
  ptrPct: string;
  setMrp: string;
  setPtr: string;
}

const PCT = /^[+-]?\d+(\.\d+)?$/;

/**
 * The request the form makes, or the reason it makes none. Only the current
 * mode's filter goes; a percentage must be a number ("+5" is 5), so a typo is
 * refused instead of silently applying the other change alone.
 */
export function bulkRequest(f: BulkForm): { input: BulkUpdateMrpRateInput; target: string } | { error: string } {
  const maker = f.manufacturer.trim();
  const filterMissing =
    (f.mode === "product" && !f.product) || (f.mode === "manufacturer" && maker === "") || (f.mode === "schedule" && f.schedule === "");
  if (filterMissing) return { error: "Select a filter value" };
  const base = {
    product_id: f.mode === "product" ? f.product!.id : null,
    manufacturer: f.mode === "manufacturer" ? maker : null,
    schedule: f.mode === "schedule" ? f.schedule : null,
    only_in_stock: f.onlyInStock,
  };
  const target =
    f.mode === "product" ? "selected product" : f.mode === "manufacturer" ? `manufacturer "${maker}"` : `schedule "${f.schedule}"`;
  if (f.byPct) {
    const [mrp, ptr] = [f.mrpPct.trim(), f.ptrPct.trim()];
    if (mrp === "" && ptr === "") return { error: "Enter at least one % change" };
    if (mrp !== "" && !PCT.test(mrp)) return { error: "MRP % change must be a number, e.g. 5 or -3" };
    if (ptr !== "" && !PCT.test(ptr)) return { error: "PTR % change must be a number, e.g. 5 or -3" };
    const input = { ...base, mrp_pct_change: mrp === "" ? null : Number(mrp), ptr_pct_change: ptr === "" ? null : Number(ptr) };
    return { input: input as BulkUpdateMrpRateInput, target };
  }
  const [mrp, ptr] = [f.setMrp.trim(), f.setPtr.trim()];
  if (mrp === "" && ptr === "") return { error: "Enter at least one absolute MRP / PTR value" };
  const input = { ...base, set_mrp: mrp === "" ? null : mrp, set_ptr: ptr === "" ? null : ptr };
  return { input: input as BulkUpdateMrpRateInput, target };
}


export function BulkPriceScreen() {
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const [f, setF] = useState<BulkForm>({
    mode: "manufacturer",
    product: null,
    manufacturer: "",
    schedule: "",
    onlyInStock: true,
    byPct: true,
    mrpPct: "",
    ptrPct: "",
    setMrp: "",
    setPtr: "",
  });
  const set = (patch: Partial<BulkForm>) => setF((old) => ({ ...old, ...patch }));
  const makers = useQuery({ queryKey: ["manufacturers"], queryFn: products.listManufacturers, staleTime: 60_000 });

  const apply = useMutation({
    mutationFn: commands.bulkUpdateMrpRate,
    onSuccess: (r) => {
      toast.success(`Updated ${r.updated_batches} ${r.updated_batches === 1 ? "batch" : "batches"}`, {
        description: `Across ${r.matched_products} products. ${r.matched_batches} batches matched filter.`,
      });
      void Promise.all(
        [families.inventory, keys.products, families.reports].map((queryKey) => queryClient.invalidateQueries({ queryKey })),
      );
    },
    onError: (e) => toast.error("Could not apply update", { description: errorMessage(e) }),
  });

  const submit = async () => {
    const req = bulkRequest(f);
    if ("error" in req) {
      toast.error(req.error);
      return;
    }
    const question =
      `Apply rate change to ${req.target}?\n\n` +
      `This will update MRP / PTR on all ${f.onlyInStock ? "in-stock " : ""}batches matching the filter. ` +
      "The change is permanent — make a backup first if unsure.";
    if (await askConfirmation(question)) apply.mutate(req.input);
  };

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Bulk MRP and rate update"
        subtitle="Change the MRP and purchase rate (PTR) of many batches at once."
        actions={
          <Link to="/settings" className={buttonClasses("ghost")}>
            ← Settings
          </Link>
        }
      />
      <Card className="max-w-3xl">
        <CardBody>
          <form
            aria-label="Bulk update"
            className="flex flex-col gap-4"
            onSubmit={(e) => {
              e.preventDefault();
              void submit();
            }}
          >
            <fieldset className="flex flex-col gap-1.5">
              <legend className="mb-1 text-sm font-semibold text-slate-800">Apply to</legend>
              {MODES.map(([mode, label]) => (
                <label key={mode} className="flex items-center gap-2 text-sm text-slate-800">
                  <input type="radio" name="mode" checked={f.mode === mode} onChange={() => set({ mode })} />
                  {label}
                </label>
              ))}
            </fieldset>
            {f.mode === "product" && (
              <div className="flex flex-col gap-1">
                <label htmlFor="f-bulk-product" className="text-xs font-medium text-slate-700">
                  Product<span aria-hidden className="ml-0.5 text-red-600">*</span>
                </label>
                <ProductPicker id="f-bulk-product" value={f.product} onSelect={(p) => set({ product: { id: p.id, name: p.name } })} />
              </div>
            )}
            {f.mode === "manufacturer" && (
              <>
                <TextField
                  label="Manufacturer"
                  markRequired
                  list="bulk-makers"
                  hint="Type the name; suggestions come from the products"
                  value={f.manufacturer}
                  onChange={(e) => set({ manufacturer: e.target.value })}
                />
                <datalist id="bulk-makers">
                  {(makers.data ?? []).map((m) => (
                    <option key={m} value={m} />
                  ))}
                </datalist>
              </>
            )}
            {f.mode === "schedule" && (
              <SelectField
                label="Schedule"
                required
                options={[{ value: "", label: "(any)" }, ...SCHEDULES.map((s) => ({ value: s, label: s }))]}
                value={f.schedule}
                onChange={(e) => set({ schedule: e.target.value })}
              />
            )}
            <label className="flex items-center gap-2 text-sm text-slate-800">
              <input type="checkbox" checked={f.onlyInStock} onChange={(e) => set({ onlyInStock: e.target.checked })} />
              Only update in-stock batches (recommended — leaves zero-stock batches untouched)
            </label>
            <fieldset className="flex flex-col gap-1.5">
              <legend className="mb-1 text-sm font-semibold text-slate-800">Change</legend>
              <label className="flex items-center gap-2 text-sm text-slate-800">
                <input type="radio" name="kind" checked={f.byPct} onChange={() => set({ byPct: true })} />% change (e.g. +5 for
                hike, -3 for cut)
              </label>
              <label className="flex items-center gap-2 text-sm text-slate-800">
                <input type="radio" name="kind" checked={!f.byPct} onChange={() => set({ byPct: false })} />
                Absolute new value (sets to fixed ₹)
              </label>
            </fieldset>
            <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
              {f.byPct ? (
                <>
                  <TextField label="MRP % change" placeholder="e.g. 5 or -3" value={f.mrpPct} onChange={(e) => set({ mrpPct: e.target.value })} />
                  <TextField label="PTR % change" placeholder="e.g. 5 or -3" value={f.ptrPct} onChange={(e) => set({ ptrPct: e.target.value })} />
                </>
              ) : (
                <>
                  <TextField
                    label="Set MRP to (₹)"
                    inputMode="decimal"
                    placeholder="Leave blank to skip"
                    value={f.setMrp}
                    onChange={(e) => set({ setMrp: e.target.value })}
                  />
                  <TextField
                    label="Set PTR to (₹)"
                    inputMode="decimal"
                    placeholder="Leave blank to skip"
                    value={f.setPtr}
                    onChange={(e) => set({ setPtr: e.target.value })}
                  />
                </>
              )}
            </div>
            <div className="flex justify-end gap-2">
              <Button type="button" variant="secondary" onClick={() => void navigate("/settings")}>
                Cancel
              </Button>
              <Button type="submit" disabled={apply.isPending}>
                {apply.isPending ? "Applying…" : "Apply update"}
              </Button>
            </div>
          </form>
        </CardBody>
      </Card>
    </div>
  );
}
