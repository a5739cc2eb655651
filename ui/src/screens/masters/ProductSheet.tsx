// The product sheet: the new or edited product's fields in sections, its checks and save.

import { useEffect, useState, type ReactNode } from "react";
import { useForm, useWatch } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { products, racks, suppliers } from "../../api/client";
import type { Product, Supplier } from "../../api/types";
import { PartyPicker } from "../../components/picker/PartyPicker";
import { Button, SelectField, SideSheet, TextField } from "../../components/ui";
import { BASE_UNITS, productDefaults, productInput, productSchema, productToForm, SCHEDULES, type ProductForm } from "./productForm";
import { useSaveOnce } from "../../lib/useSaveOnce";

function Section({ title, intro, children }: { title: string; intro?: ReactNode; children: ReactNode }) {
  return (
    <fieldset className="grid grid-cols-1 gap-3 border-t border-slate-200 pt-3 sm:col-span-2 sm:grid-cols-2">
      <legend className="pr-2 text-sm font-semibold text-slate-800">{title}</legend>
      {intro && <p className="text-sm text-slate-600 sm:col-span-2">{intro}</p>}
      {children}
    </fieldset>
  );
}

export function ProductSheet({
  product,
  open,
  onClose,
  onSaved,
}: {
  product: Product | null;
  open: boolean;
  onClose: () => void;
  onSaved: () => unknown;
}) {
  const form = useForm<ProductForm>({
    resolver: zodResolver(productSchema),
    defaultValues: productDefaults,
    reValidateMode: "onChange",
  });
  const [supplier, setSupplier] = useState<Supplier | null>(null);
  const hsn = useQuery({ queryKey: ["hsn-codes"], queryFn: () => products.searchHsn(null), staleTime: Infinity, enabled: open });
  const makers = useQuery({ queryKey: ["manufacturers"], queryFn: products.listManufacturers, staleTime: 60_000, enabled: open });
  const rackList = useQuery({ queryKey: ["masters", "racks", { q: null }], queryFn: () => racks.list({ q: null }), enabled: open });
  // The stored default supplier, read by id: it need not be among any first page of suppliers.
  const storedSupplier = useQuery({
    queryKey: ["masters", "suppliers", "one", product?.default_supplier_id ?? null],
    queryFn: () => suppliers.get(product!.default_supplier_id!),
    enabled: open && !!product?.default_supplier_id,
  });

  useEffect(() => {
    if (!open) return;
    form.reset(product ? productToForm(product) : productDefaults);
    setSupplier(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, product]);
  useEffect(() => {
    if (storedSupplier.data && form.getValues("default_supplier_id") === storedSupplier.data.id) setSupplier(storedSupplier.data);
  }, [storedSupplier.data, form]);

  // A code typed or picked from the suggestions brings its usual GST rate (a loaded product keeps its own).
  useEffect(() => {
    const sub = form.watch((v, { name, type }) => {
      if (name !== "hsn_code" || type !== "change") return;
      const hit = hsn.data?.find((h) => h.code === String(v.hsn_code ?? "").trim());
      if (hit) form.setValue("gst_rate", hit.default_gst_rate, { shouldValidate: form.formState.isSubmitted });
    });
    return () => sub.unsubscribe();
  }, [form, hsn.data]);

  const save = useSaveOnce(useMutation({
    mutationFn: (input: ReturnType<typeof productInput>) =>
      product ? products.update(product.id, input) : products.create(input),
    onSuccess: (p) => {
      toast.success(product ? `Updated ${p.name}` : `Added ${p.name}`);
      void onSaved();
      onClose();
    },
  }));

  const e = form.formState.errors;
  const chronic = useWatch({ control: form.control, name: "is_chronic" });
  const reg = form.register;
  // The stored rack stays a choice even when the rack list does not hold it.
  const rackOptions = (rackList.data ?? []).map((r) => ({ value: r.id, label: `${r.code} — ${r.label}` }));
  if (product?.default_rack_id && !rackOptions.some((o) => o.value === product.default_rack_id)) {
    rackOptions.unshift({ value: product.default_rack_id, label: `${product.rack_code ?? "?"} — ${product.rack_label ?? ""}` });
  }
  const title = product ? `Edit ${product.name}` : "New product";

  return (
    <SideSheet
      open={open}
      onOpenChange={(o) => !o && onClose()}
      title={title}
      description="HSN code drives default GST rate. Schedule H/H1 will be enforced at billing."
      width={820}
    >
      <form
        noValidate
        aria-label={title}
        onSubmit={form.handleSubmit((v) => save.mutate(productInput(productSchema.parse(v))))}
        className="grid grid-cols-1 gap-4 sm:grid-cols-2"
      >
        <Section title="Identity">
          <TextField label="Name" markRequired autoFocus error={e.name?.message} {...reg("name")} />
          <TextField label="Generic name" placeholder="e.g., Paracetamol" error={e.generic_name?.message} {...reg("generic_name")} />
          <TextField label="Manufacturer" list="product-makers" error={e.manufacturer?.message} {...reg("manufacturer")} />
          <TextField label="Pack label" placeholder="e.g., 1x10, 100ml bottle" error={e.pack_label?.message} {...reg("pack_label")} />
          <datalist id="product-makers">
            {(makers.data ?? []).map((m) => (
              <option key={m} value={m} />
            ))}
          </datalist>
        </Section>
        <Section title="Tax & schedule">
          <TextField
            label="HSN code"
            markRequired
            placeholder="e.g., 3004"
            hint="Pick a common HSN; GST rate auto-fills"
            list="product-hsn"
            error={e.hsn_code?.message}
            {...reg("hsn_code")}
          />
          <datalist id="product-hsn">
            {(hsn.data ?? []).map((h) => (
              <option key={h.code} value={h.code}>{`${h.description} — ${h.default_gst_rate}%`}</option>
            ))}
          </datalist>
          <TextField label="GST rate (%)" markRequired inputMode="decimal" placeholder="12" error={e.gst_rate?.message} {...reg("gst_rate")} />
          <SelectField
            label="Schedule"
            options={SCHEDULES.map(([value, label]) => ({ value, label }))}
            hint="H/H1 = prescription required at sale"
            {...reg("schedule")}
          />
          <div className="flex flex-wrap items-center gap-4 text-sm text-slate-800">
            <label className="flex items-center gap-2">
              <input type="checkbox" {...reg("is_narcotic")} /> Narcotic
            </label>
            <label className="flex items-center gap-2">
              <input type="checkbox" {...reg("is_refrigerated")} /> Refrigerated (cold chain)
            </label>
            <label className="flex items-center gap-2">
              <input type="checkbox" {...reg("is_active")} /> Active
            </label>
            <label className="flex items-center gap-2">
              <input type="checkbox" {...reg("is_chronic")} /> Chronic (refill reminders)
            </label>
          </div>
          {chronic && (
            <TextField
              label="Refill every (days)"
              type="number"
              min={1}
              max={365}
              hint="Buyers show on Refill reminders this many days after each purchase"
              error={e.refill_days?.message}
              {...reg("refill_days")}
            />
          )}
        </Section>
        <Section
          title="Units"
          intro={
            <>
              Stock is tracked at <strong>base unit</strong>. Pack and box conversions let users enter purchase/sale
              quantities in larger units.
            </>
          }
        >
          <SelectField
            label="Base unit"
            required
            options={BASE_UNITS.map((u) => ({ value: u, label: u }))}
            error={e.base_unit?.message}
            {...reg("base_unit")}
          />
          <TextField label="Pack unit" placeholder="e.g., strip" error={e.pack_unit?.message} {...reg("pack_unit")} />
          <TextField
            label="Pack → base"
            type="number"
            min={1}
            hint="e.g., 1 strip = 10 tabs → enter 10"
            error={e.conv_pack_to_base?.message}
            {...reg("conv_pack_to_base")}
          />
          <TextField label="Box unit" placeholder="e.g., box" error={e.box_unit?.message} {...reg("box_unit")} />
          <TextField
            label="Box → base"
            type="number"
            min={1}
            hint="e.g., 1 box = 100 tabs"
            error={e.conv_box_to_base?.message}
            {...reg("conv_box_to_base")}
          />
        </Section>
        <Section title="Stock & location">
          <TextField
            label="Reorder level (base units)"
            type="number"
            min={0}
            hint="Below this triggers a low-stock alert"
            error={e.reorder_level_base?.message}
            {...reg("reorder_level_base")}
          />
          <SelectField label="Default rack" placeholder="— None —" options={rackOptions} {...reg("default_rack_id")} />
          <PartyPicker
            kind="supplier"
            id="f-default-supplier"
            label="Default supplier"
            placeholder="— None —"
            value={supplier}
            onChange={(s) => {
              setSupplier(s);
              form.setValue("default_supplier_id", s?.id ?? "", { shouldDirty: true });
            }}
          />
          <TextField
            label="Barcode"
            placeholder="EAN-13 / GTIN"
            hint="Scan once during master setup; reused at billing"
            error={e.barcode?.message}
            {...reg("barcode")}
          />
          <TextField label="Notes" placeholder="Internal notes" className="sm:col-span-2" error={e.notes?.message} {...reg("notes")} />
        </Section>
        <div className="flex justify-end gap-2 border-t border-slate-200 pt-3 sm:col-span-2">
          <Button type="button" variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={save.isPending}>
            {save.isPending ? "Saving…" : product ? "Save changes" : "Create product"}
          </Button>
        </div>
      </form>
    </SideSheet>
  );
}
