import { useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { errorMessage } from "../../lib/bridge";
import { products, schemes } from "../../api/client";
import type { Scheme } from "../../api/types";
import { ProductPicker } from "../../components/picker/ProductPicker";
import { Button, Card, CardBody, CardHeader, SelectField, TextField } from "../../components/ui";
import { SCHEME_TYPES, schemeFieldsFrom, schemeInput, type SchemeFields } from "./schemes";
import { useSaveOnce } from "../../lib/useSaveOnce";

/**
 * A new scheme, or the stored one given, in a card above the list: the
 * target field follows the scheme type (a product, or a manufacturer with
 * the known ones suggested). A save or "Cancel" closes it.
 */
export function SchemeForm({ scheme, onClose }: { scheme: Scheme | null; onClose: () => void }) {
  const queryClient = useQueryClient();
  const [f, setFields] = useState<SchemeFields>(() => schemeFieldsFrom(scheme));
  const set = <K extends keyof SchemeFields>(key: K, value: SchemeFields[K]) => setFields((prev) => ({ ...prev, [key]: value }));
  const makers = useQuery({ queryKey: ["manufacturers"], queryFn: products.listManufacturers, staleTime: 60_000 });

  const save = useSaveOnce(useMutation({
    mutationFn: () => {
      const input = schemeInput(f, scheme);
      return scheme ? schemes.update(scheme.id, input) : schemes.create(input);
    },
    onSuccess: () => {
      toast.success(scheme ? "Scheme updated" : "Scheme created");
      void queryClient.invalidateQueries({ queryKey: ["schemes"] });
      onClose();
    },
    onError: (e) => toast.error("Could not save", { description: errorMessage(e) }),
  }));

  const title = scheme ? "Edit scheme" : "New scheme";
  return (
    <Card>
      <CardHeader title={title} />
      <CardBody>
        <form
          aria-label={title}
          className="grid grid-cols-1 gap-3 md:grid-cols-2"
          onSubmit={(e) => {
            e.preventDefault();
            save.mutate();
          }}
        >
          <TextField label="Name" markRequired autoFocus value={f.name} onChange={(e) => set("name", e.target.value)} />
          <TextField
            label="Description"
            placeholder="Optional — visible on the management list"
            value={f.description}
            onChange={(e) => set("description", e.target.value)}
          />
          <SelectField
            label="Scheme type"
            options={SCHEME_TYPES.map(([value, label]) => ({ value, label }))}
            value={f.type}
            onChange={(e) => set("type", e.target.value)}
          />
          <TextField
            label="Discount %"
            type="number"
            step="0.01"
            min={0}
            max={100}
            value={f.pct}
            onChange={(e) => set("pct", e.target.value)}
          />
          {f.type === "flat_pct_product" && (
            <div className="flex flex-col gap-1 md:col-span-2">
              <label htmlFor="f-scheme-product" className="text-xs font-medium text-slate-700">
                Product
              </label>
              <ProductPicker id="f-scheme-product" value={f.product} onSelect={(p) => set("product", { id: p.id, name: p.name })} />
            </div>
          )}
          {f.type === "flat_pct_manufacturer" && (
            <>
              <TextField
                label="Manufacturer name"
                className="md:col-span-2"
                list="scheme-makers"
                hint="Matched without regard to capitals"
                value={f.maker}
                onChange={(e) => set("maker", e.target.value)}
              />
              <datalist id="scheme-makers">
                {(makers.data ?? []).map((m) => (
                  <option key={m} value={m} />
                ))}
              </datalist>
            </>
          )}
          <TextField label="Valid from" type="date" value={f.from} onChange={(e) => set("from", e.target.value)} />
          <TextField label="Valid to" type="date" value={f.to} onChange={(e) => set("to", e.target.value)} />
          <label className="flex items-center gap-2 text-sm text-slate-800 md:col-span-2">
            <input type="checkbox" checked={f.active} onChange={(e) => set("active", e.target.checked)} />
            Active — show on billing screen
          </label>
          <div className="flex justify-end gap-2 md:col-span-2">
            <Button type="button" variant="secondary" onClick={onClose}>
              Cancel
            </Button>
            <Button type="submit" disabled={save.isPending}>
              {save.isPending ? "Saving…" : scheme ? "💾 Update scheme" : "💾 Create scheme"}
            </Button>
          </div>
        </form>
      </CardBody>
    </Card>
  );
}
