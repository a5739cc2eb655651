import { useState } from "react";
import { Link } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { errorMessage } from "../../lib/bridge";
import { products, schemes } from "../../api/client";
import type { Scheme, SchemeInput } from "../../api/types";
import { ProductPicker, type PickedProduct } from "../../components/picker/ProductPicker";
import {
  Badge,
  Button,
  buttonClasses,
  Card,
  CardBody,
  CardHeader,
  DataTable,
  PageHeader,
  SelectField,
  TextField,
  type DataColumn,
} from "../../components/ui";
import { showDate } from "../../lib/dates";
import { EditDeleteButtons } from "../masters/MasterScreen";

export const SCHEME_TYPES: [value: string, label: string][] = [
  ["flat_pct_product", "Specific product"],
  ["flat_pct_manufacturer", "All products from manufacturer"],
  ["flat_pct_all", "All products (everything in the store)"],
];

/** What a scheme applies to, as the list says it. */
export function schemeTargets(s: Pick<Scheme, "scheme_type" | "product_name" | "manufacturer">): string {
  switch (s.scheme_type) {
    case "flat_pct_product":
      return `Product · ${s.product_name || "—"}`;
    case "flat_pct_manufacturer":
      return `Manufacturer · ${s.manufacturer || "—"}`;
    case "flat_pct_all":
      return "All products";
    default:
      return s.scheme_type;
  }
}


export function SchemesScreen() {
  const queryClient = useQueryClient();
  const list = useQuery({ queryKey: ["schemes"], queryFn: () => schemes.list(false) });
  const [editing, setEditing] = useState<{ scheme: Scheme | null; n: number } | null>(null);
  const remove = useMutation({
    mutationFn: (s: Scheme) => schemes.remove(s.id),
    onSuccess: () => {
      toast.success("Scheme removed");
      void queryClient.invalidateQueries({ queryKey: ["schemes"] });
    },
  });
  const rows = list.data ?? [];

  const columns: DataColumn<Scheme>[] = [
    {
      id: "name",
      header: "Name",
      cell: (s) => (
        <div>
          <div className="font-medium">{s.name}</div>
          {s.description && <div className="text-xs text-slate-600">{s.description}</div>}
        </div>
      ),
    },
    { id: "targets", header: "Targets", value: schemeTargets },
    { id: "discount_pct", header: "Discount", value: (s) => `${s.discount_pct}%` },
    {
      id: "valid",
      header: "Valid",
      value: (s) => `${s.valid_from ? showDate(s.valid_from) : "—"} → ${s.valid_to ? showDate(s.valid_to) : "—"}`,
    },
    {
      id: "is_active",
      header: "Status",
      cell: (s) => (s.is_active ? <Badge tone="emerald">Active</Badge> : <Badge tone="neutral">Inactive</Badge>),
    },
    {
      id: "actions",
      header: "Actions",
      sortable: false,
      cell: (s) => (
        <EditDeleteButtons
          onEdit={() => setEditing({ scheme: s, n: Date.now() })}
          question={`Remove scheme "${s.name}"?`}
          onDelete={() => remove.mutate(s)}
        />
      ),
    },
  ];

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Schemes"
        subtitle="Discounts the billing screen suggests for a line: by product, by manufacturer or for everything."
        actions={
          <>
            <Link to="/settings" className={buttonClasses("ghost")}>
              ← Settings
            </Link>
            <Button onClick={() => setEditing({ scheme: null, n: Date.now() })}>+ New scheme</Button>
          </>
        }
      />
      {editing && (
        <SchemeForm key={editing.n} scheme={editing.scheme} onClose={() => setEditing(null)} />
      )}
      <Card>
        <CardHeader title={list.isLoading ? "Loading…" : `${rows.length} ${rows.length === 1 ? "scheme" : "schemes"}`} />
        <DataTable
          data={rows}
          columns={columns}
          isLoading={list.isLoading}
          rowKey={(s) => s.id}
          className="rounded-none border-0"
          emptyState={
            <p className="py-6 text-center text-sm text-slate-600">
              No schemes yet. Add one to start auto-suggesting discounts on the billing screen.
            </p>
          }
        />
      </Card>
      <Card>
        <CardHeader title="How schemes work" />
        <CardBody className="flex flex-col gap-1.5 text-sm text-slate-700">
          <p>Schemes are suggestions: they pre-fill a line's discount % and leave the GST arithmetic as it is.</p>
          <p>
            On the billing screen the highest-priority active scheme that matches pre-fills the discount; the cashier
            can change it.
          </p>
          <p>Priority, highest first: the exact product, then the product's manufacturer, then all products.</p>
          <p>Quantity offers ("10+1 free") are not supported.</p>
        </CardBody>
      </Card>
    </div>
  );
}

function SchemeForm({ scheme, onClose }: { scheme: Scheme | null; onClose: () => void }) {
  const queryClient = useQueryClient();
  const [name, setName] = useState(scheme?.name ?? "");
  const [description, setDescription] = useState(scheme?.description ?? "");
  const [type, setType] = useState(scheme?.scheme_type ?? "flat_pct_product");
  const [pct, setPct] = useState(scheme?.discount_pct ?? "5");
  const [product, setProduct] = useState<PickedProduct | null>(
    scheme?.product_id ? { id: scheme.product_id, name: scheme.product_name ?? "" } : null,
  );
  const [maker, setMaker] = useState(scheme?.manufacturer ?? "");
  const [from, setFrom] = useState(scheme?.valid_from ?? "");
  const [to, setTo] = useState(scheme?.valid_to ?? "");
  const [active, setActive] = useState(scheme?.is_active ?? true);
  const makers = useQuery({ queryKey: ["manufacturers"], queryFn: products.listManufacturers, staleTime: 60_000 });

  const save = useMutation({
    mutationFn: () => {
      const input: SchemeInput = {
        name,
        description: description === "" ? null : description,
        scheme_type: type,
        product_id: type === "flat_pct_product" ? (product?.id ?? null) : null,
        manufacturer: type === "flat_pct_manufacturer" ? maker : null,
        discount_pct: pct,
        valid_from: from === "" ? null : from,
        valid_to: to === "" ? null : to,
        is_active: active,
        // The notes are not on this form: an edit keeps the stored ones.
        notes: scheme?.notes ?? null,
      };
      return scheme ? schemes.update(scheme.id, input) : schemes.create(input);
    },
    onSuccess: () => {
      toast.success(scheme ? "Scheme updated" : "Scheme created");
      void queryClient.invalidateQueries({ queryKey: ["schemes"] });
      onClose();
    },
    onError: (e) => toast.error("Could not save", { description: errorMessage(e) }),
  });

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
          <TextField label="Name" markRequired autoFocus value={name} onChange={(e) => setName(e.target.value)} />
          <TextField
            label="Description"
            placeholder="Optional — visible on the management list"
            value={description}
            onChange={(e) => setDescription(e.target.value)}
          />
          <SelectField
            label="Scheme type"
            options={SCHEME_TYPES.map(([value, label]) => ({ value, label }))}
            value={type}
            onChange={(e) => setType(e.target.value)}
          />
          <TextField
            label="Discount %"
            type="number"
            step="0.01"
            min={0}
            max={100}
            value={pct}
            onChange={(e) => setPct(e.target.value)}
          />
          {type === "flat_pct_product" && (
            <div className="flex flex-col gap-1 md:col-span-2">
              <label htmlFor="f-scheme-product" className="text-xs font-medium text-slate-700">
                Product
              </label>
              <ProductPicker id="f-scheme-product" value={product} onSelect={(p) => setProduct({ id: p.id, name: p.name })} />
            </div>
          )}
          {type === "flat_pct_manufacturer" && (
            <>
              <TextField
                label="Manufacturer name"
                className="md:col-span-2"
                list="scheme-makers"
                hint="Matched without regard to capitals"
                value={maker}
                onChange={(e) => setMaker(e.target.value)}
              />
              <datalist id="scheme-makers">
                {(makers.data ?? []).map((m) => (
                  <option key={m} value={m} />
                ))}
              </datalist>
            </>
          )}
          <TextField label="Valid from" type="date" value={from} onChange={(e) => setFrom(e.target.value)} />
          <TextField label="Valid to" type="date" value={to} onChange={(e) => setTo(e.target.value)} />
          <label className="flex items-center gap-2 text-sm text-slate-800 md:col-span-2">
            <input type="checkbox" checked={active} onChange={(e) => setActive(e.target.checked)} />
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
