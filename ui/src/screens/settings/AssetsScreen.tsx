import { useState } from "react";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { Asset, AssetInput } from "../../api/types";
import {
  Badge,
  Button,
  Card,
  DataTable,
  EmptyState,
  SelectField,
  TextField,
  type DataColumn,
  type Tone,
} from "../../components/ui";
import { showDate, todayText } from "../../lib/dates";
import { showRupees } from "../../lib/money";
import { askConfirmation } from "../../lib/platform";
import { Modal, SettingsHeader } from "./common";
import { assetSchema, assetTotals } from "./dataCare";
import { useSaveOnce } from "../../lib/useSaveOnce";

const ASSETS_KEY = ["settings", "assets"] as const;

const CATEGORIES = [
  { value: "FURNITURE", label: "Furniture" },
  { value: "COMPUTER", label: "Computer / IT" },
  { value: "REFRIGERATOR", label: "Refrigerator" },
  { value: "VEHICLE", label: "Vehicle" },
  { value: "OTHER", label: "Other" },
];
const CATEGORY_TONES: Record<string, Tone> = {
  FURNITURE: "neutral",
  COMPUTER: "indigo",
  REFRIGERATOR: "blue",
  VEHICLE: "amber",
};

const blankAsset = (): AssetInput => ({
  name: "",
  category: "FURNITURE",
  purchase_date: todayText(),
  purchase_cost: "",
  depreciation_pct: "10",
  location: null,
  serial_no: null,
  notes: null,
  is_active: true,
});

export function AssetsScreen() {
  const queryClient = useQueryClient();
  const list = useQuery({ queryKey: ASSETS_KEY, queryFn: () => commands.listAssets({ only_active: false }) });
  const [open, setOpen] = useState(false);
  // The form outlives the modal: opening it again shows the last values.
  const form = useForm<AssetInput>({ resolver: zodResolver(assetSchema), defaultValues: blankAsset() });

  const create = useSaveOnce(useMutation({
    mutationFn: commands.createAsset,
    onSuccess: () => {
      toast.success("Asset added");
      void invalidate(queryClient, ASSETS_KEY);
      setOpen(false);
    },
  }));
  const dispose = useMutation({
    mutationFn: (a: Asset) => commands.disposeAsset(a.id),
    onSuccess: () => {
      toast.success("Asset disposed");
      void invalidate(queryClient, ASSETS_KEY);
    },
  });

  const rows = list.data ?? [];
  const totals = assetTotals(rows);
  const columns: DataColumn<Asset>[] = [
    { id: "asset_no", header: "Asset no.", className: "font-mono text-xs" },
    { id: "name", header: "Name", className: "font-medium" },
    {
      id: "category",
      header: "Category",
      cell: (a) => (
        <Badge tone={CATEGORY_TONES[a.category] ?? "slate"}>
          {CATEGORIES.find((c) => c.value === a.category)?.label ?? a.category}
        </Badge>
      ),
    },
    { id: "purchase_date", header: "Purchase", value: (a) => showDate(a.purchase_date) },
    {
      id: "purchase_cost",
      header: "Cost",
      className: "text-right font-mono",
      headerClassName: "text-right",
      value: (a) => `₹ ${showRupees(a.purchase_cost)}`,
    },
    { id: "depreciation_pct", header: "Dep%", value: (a) => `${a.depreciation_pct ?? "0"}%` },
    { id: "location", header: "Location", value: (a) => a.location || "—" },
    {
      id: "status",
      header: "Status",
      cell: (a) =>
        a.disposed_at ? (
          <Badge tone="red">Disposed</Badge>
        ) : a.is_active ? (
          <Badge tone="emerald">Active</Badge>
        ) : (
          <Badge tone="neutral">Inactive</Badge>
        ),
    },
    {
      id: "actions",
      header: <span className="sr-only">Actions</span>,
      sortable: false,
      cell: (a) =>
        a.disposed_at ? null : (
          <Button
            size="sm"
            variant="secondary"
            disabled={dispose.isPending}
            onClick={async () => {
              if (await askConfirmation(`Mark ${a.name} as disposed?`)) dispose.mutate(a);
            }}
          >
            Dispose
          </Button>
        ),
    },
  ];

  return (
    <div className="flex flex-col gap-5 p-6">
      <SettingsHeader
        title="Asset register"
        subtitle="Shop fixtures, equipment and vehicles with their cost and depreciation rate."
        actions={
          <Button autoFocus onClick={() => setOpen(true)}>
            + New asset
          </Button>
        }
      />
      <div className="flex flex-wrap gap-2">
        <Badge size="md" tone="slate">{totals.count} total</Badge>
        <Badge size="md" tone="emerald">{totals.active} active</Badge>
        <Badge size="md" tone="blue">₹ {showRupees(totals.cost)} purchase cost</Badge>
      </div>
      <Card>
        <DataTable
          data={rows}
          columns={columns}
          isLoading={list.isLoading}
          rowKey={(a) => a.id}
          className="rounded-xl border-0 shadow-none"
          emptyState={
            list.isError ? (
              "Could not load"
            ) : (
              <EmptyState
                size="sm"
                title="No assets registered"
                description="Track shop fixtures, equipment and vehicles here for depreciation accounting."
                action={<Button onClick={() => setOpen(true)}>+ New asset</Button>}
              />
            )
          }
        />
      </Card>
      {open && (
        <Modal
          title="New asset"
          busy={create.isPending}
          onClose={() => setOpen(false)}
        >
          <form
            noValidate
            aria-label="New asset"
            className="grid grid-cols-1 gap-3 sm:grid-cols-2"
            onSubmit={form.handleSubmit((v) => create.mutate(v))}
          >
            <TextField
              label="Name"
              markRequired
              autoFocus
              placeholder="Cabin chair / Counter PC / etc."
              {...form.register("name")}
              className="sm:col-span-2"
            />
            <SelectField
              label="Category"
              options={CATEGORIES}
              {...form.register("category")}
            />
            <TextField
              label="Purchase date"
              type="date"
              {...form.register("purchase_date")}
            />
            <TextField
              label="Purchase cost (₹)"
              markRequired
              inputMode="decimal"
              {...form.register("purchase_cost")}
            />
            <TextField
              label="Depreciation % p.a."
              inputMode="decimal"
              {...form.register("depreciation_pct")}
            />
            <TextField
              label="Location"
              placeholder="Optional"
              {...form.register("location")}
            />
            <TextField
              label="Serial no."
              placeholder="Optional"
              {...form.register("serial_no")}
            />
            <TextField
              label="Notes"
              placeholder="Optional"
              {...form.register("notes")}
              className="sm:col-span-2"
            />
            <div className="flex justify-end gap-2 border-t border-slate-200 pt-3 sm:col-span-2">
              <Button variant="secondary" onClick={() => setOpen(false)}>
                Cancel
              </Button>
              <Button type="submit" disabled={create.isPending}>
                {create.isPending ? "Saving…" : "Create"}
              </Button>
            </div>
          </form>
        </Modal>
      )}
    </div>
  );
}
