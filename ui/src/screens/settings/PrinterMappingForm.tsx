import { Controller, useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { printers } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { PrinterConfig, SystemPrinter } from "../../api/types";
import { Button, Card, CardBody, CardHeader, SelectField, TextField } from "../../components/ui";
import { registerUnsavedGuard } from "../../shell/unsavedGuard";
import { CheckRow } from "./common";
import {
  DOCUMENT_TYPES,
  PAPER_FORMATS,
  PRINTER_DEFAULTS,
  PRINTER_ROLES,
  printerChoices,
  printerFormFrom,
  printerInput,
  printerSchema,
  withPaperFormat,
  type PrinterForm,
} from "./printerForm";
import { useSaveOnce } from "../../lib/useSaveOnce";

export const PRINTER_CONFIGS_KEY = ["printer-configs"] as const;

/**
 * Adds a printer mapping, or edits the one given; a save clears the form
 * and hands back through `onDone`, as "Cancel" does while editing.
 */
export function PrinterMappingForm({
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

  const save = useSaveOnce(useMutation({
    mutationFn: printers.saveConfig,
    onSuccess: () => {
      toast.success("Printer mapping saved");
      void invalidate(queryClient, PRINTER_CONFIGS_KEY);
      form.reset(PRINTER_DEFAULTS);
      onDone();
    },
  }));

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

  const printerOptions = printerChoices(system, driver);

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
