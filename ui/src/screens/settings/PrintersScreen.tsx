import { useState } from "react";
import { Controller, useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { printers } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { PrinterConfig, SystemPrinter } from "../../api/types";
import {
  Badge,
  Button,
  Card,
  CardBody,
  CardHeader,
  DataTable,
  SelectField,
  TextField,
  type DataColumn,
} from "../../components/ui";
import { askConfirmation } from "../../lib/platform";
import { registerUnsavedGuard } from "../../shell/unsavedGuard";
import { CheckRow, SettingsHeader } from "./common";
import {
  DOCUMENT_TYPES,
  labelOf,
  PAPER_FORMATS,
  PRINTER_DEFAULTS,
  PRINTER_ROLES,
  printerFormFrom,
  printerInput,
  printerSchema,
  withPaperFormat,
  type PrinterForm,
} from "./printerForm";

const SYSTEM_KEY = ["system-printers"] as const;
const CONFIGS_KEY = ["printer-configs"] as const;

export function PrintersScreen() {
  const queryClient = useQueryClient();
  const system = useQuery({ queryKey: SYSTEM_KEY, queryFn: printers.listSystemPrinters });
  const configs = useQuery({ queryKey: CONFIGS_KEY, queryFn: printers.listConfigs });
  const [editing, setEditing] = useState<{ row: PrinterConfig | null; n: number }>({ row: null, n: 0 });

  const remove = useMutation({
    mutationFn: (c: PrinterConfig) => printers.deleteConfig(c.id),
    onSuccess: () => {
      toast.success("Printer mapping removed");
      void invalidate(queryClient, CONFIGS_KEY);
    },
  });

  const mappingColumns: DataColumn<PrinterConfig>[] = [
    { id: "document_type", header: "Document", value: (c) => labelOf(DOCUMENT_TYPES, c.document_type) },
    { id: "printer_role", header: "Role", value: (c) => labelOf(PRINTER_ROLES, c.printer_role) },
    { id: "paper_format", header: "Format" },
    { id: "driver_name", header: "Driver" },
    { id: "columns", header: "Cols", value: (c) => c.columns ?? "—" },
    { id: "copies", header: "Copies" },
    {
      id: "flags",
      header: "Flags",
      sortable: false,
      value: (c) => `${c.cut_after ? "cut " : ""}${c.drawer_kick ? "drawer" : ""}`.trim(),
    },
    {
      id: "actions",
      header: <span className="sr-only">Actions</span>,
      sortable: false,
      cell: (c) => (
        <div className="flex justify-end gap-1">
          <Button size="sm" variant="secondary" onClick={() => setEditing({ row: c, n: Date.now() })}>
            Edit
          </Button>
          <Button
            size="sm"
            variant="ghost"
            className="text-red-700"
            disabled={remove.isPending}
            onClick={async () => {
              if (await askConfirmation("Remove this mapping?")) remove.mutate(c);
            }}
          >
            Delete
          </Button>
        </div>
      ),
    },
  ];

  const systemColumns: DataColumn<SystemPrinter>[] = [
    { id: "name", header: "Name" },
    { id: "system_name", header: "System name", className: "font-mono text-xs" },
    { id: "state", header: "State" },
    { id: "is_default", header: "Default", cell: (p) => (p.is_default ? <Badge tone="blue">default</Badge> : null) },
  ];
  const systemRows = system.data ?? [];

  return (
    <div className="flex flex-col gap-5 p-6">
      <SettingsHeader
        title="Printers"
        subtitle="Which system printer and paper serve each document."
        back={false}
        actions={
          <Button variant="secondary" onClick={() => void invalidate(queryClient, SYSTEM_KEY, CONFIGS_KEY)}>
            Refresh
          </Button>
        }
      />
      <div className="grid grid-cols-1 gap-5 2xl:grid-cols-[minmax(0,3fr)_minmax(0,2fr)]">
        <Card className="min-w-0 self-start">
          <CardHeader title="Printer mappings" />
          <DataTable
            data={configs.data ?? []}
            columns={mappingColumns}
            isLoading={configs.isLoading}
            rowKey={(c) => c.id}
            className="rounded-none border-0 shadow-none"
            emptyState={configs.isError ? "Could not load" : "No printer mappings yet. Use the form on the right to add one."}
          />
        </Card>
        <MappingForm
          key={editing.n}
          editing={editing.row}
          system={systemRows}
          onDone={() => setEditing({ row: null, n: Date.now() })}
        />
      </div>
      <Card>
        <CardHeader title="System printers" subtitle={`${systemRows.length} detected on this machine`} />
        <DataTable
          data={systemRows}
          columns={systemColumns}
          isLoading={system.isLoading}
          rowKey={(p) => p.system_name}
          className="rounded-none border-0 shadow-none"
          emptyState={system.isError ? "Could not load" : "No printers detected on this OS."}
        />
      </Card>
    </div>
  );
}

function MappingForm({
  editing,
  system,
  onDone,
}: {
  editing: PrinterConfig | null;
  system: SystemPrinter[];
  onDone: () => void;
}) {
  const queryClient = useQueryClient();
  const form = useForm<PrinterForm>({
    resolver: zodResolver(printerSchema),
    defaultValues: editing ? printerFormFrom(editing) : PRINTER_DEFAULTS,
  });
  const { errors, isDirty } = form.formState;
  registerUnsavedGuard(isDirty, "printer mapping");

  const save = useMutation({
    mutationFn: printers.saveConfig,
    onSuccess: () => {
      toast.success("Printer mapping saved");
      void invalidate(queryClient, CONFIGS_KEY);
      form.reset(PRINTER_DEFAULTS);
      onDone();
    },
  });

  const submit = form.handleSubmit(
    (v) => save.mutate(printerInput(v, editing?.id ?? null)),
    (e) => {
      if (e.driver_name) toast.error("Pick a system printer");
    },
  );

  // Choosing another paper format brings its columns and paper width.
  const format = form.register("paper_format");
  const chooseFormat = (next: string) => {
    const f = withPaperFormat(form.getValues(), next);
    form.setValue("columns", f.columns, { shouldDirty: true, shouldValidate: form.formState.isSubmitted });
    form.setValue("paper_width_mm", f.paper_width_mm, { shouldDirty: true });
  };
  const driver = form.watch("driver_name");

  // A stored driver that is no longer among the system's printers stays choosable.
  const printerOptions = system.map((p) => ({
    value: p.system_name,
    label: `${p.name}${p.is_default ? " (default)" : ""}`,
  }));
  if (driver && !printerOptions.some((o) => o.value === driver)) {
    printerOptions.push({ value: driver, label: driver });
  }

  return (
    <Card className="self-start">
      <CardHeader title={editing ? "Edit mapping" : "Add mapping"} />
      <form noValidate aria-label={editing ? "Edit mapping" : "Add mapping"} onSubmit={submit}>
        <CardBody className="grid grid-cols-1 gap-4 sm:grid-cols-2">
          <SelectField
            label="Document type"
            required
            autoFocus
            options={DOCUMENT_TYPES}
            {...form.register("document_type")}
          />
          <SelectField
            label="Role"
            options={PRINTER_ROLES}
            {...form.register("printer_role")}
          />
          <SelectField
            label="Paper format"
            required
            options={PAPER_FORMATS}
            {...format}
            onChange={(e) => {
              chooseFormat(e.target.value);
              return format.onChange(e);
            }}
          />
          <SelectField
            label="System printer (driver)"
            required
            placeholder="— Select a printer —"
            options={printerOptions}
            error={errors.driver_name?.message}
            {...form.register("driver_name")}
            hint={
              system.length === 0
                ? "No printers detected. Connect one and click Refresh."
                : "For ESC/POS or ESC/P, the OS driver must be 'Generic / Text Only' or RAW so bytes pass through."
            }
            className="sm:col-span-2"
          />
          <TextField
            label="Columns"
            type="number"
            min={20}
            max={132}
            error={errors.columns?.message}
            {...form.register("columns")}
          />
          <TextField
            label="Copies"
            type="number"
            min={1}
            max={5}
            {...form.register("copies")}
          />
          <div className="flex flex-col gap-2 sm:col-span-2">
            <Controller
              control={form.control}
              name="cut_after"
              render={({ field }) => (
                <CheckRow label="Cut paper after print (thermal only)" checked={field.value} onChange={field.onChange} />
              )}
            />
            <Controller
              control={form.control}
              name="drawer_kick"
              render={({ field }) => (
                <CheckRow label="Kick cash drawer on cash sales" checked={field.value} onChange={field.onChange} />
              )}
            />
          </div>
        </CardBody>
        <div className="flex justify-end gap-2 rounded-b-xl border-t border-slate-200 bg-slate-50 px-5 py-3">
          {editing && (
            <Button variant="secondary" onClick={onDone}>
              Cancel
            </Button>
          )}
          <Button type="submit" disabled={save.isPending}>
            {save.isPending ? "Saving…" : editing ? "Update" : "Add mapping"}
          </Button>
        </div>
      </form>
    </Card>
  );
}
