import { useEffect } from "react";
import { useForm, type DefaultValues, type FieldValues, type Path, type Resolver } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation } from "@tanstack/react-query";
import { toast } from "sonner";
import { Button, SideSheet, TextField } from "../../components/ui";
import { cn } from "../../lib/cn";
import type { MasterConfig } from "./masterConfig";
import { stateFromGstin } from "./masterForms";
import { savedText, sheetTitle, submitLabel } from "./masterList";
import { useSaveOnce } from "../../lib/useSaveOnce";

/**
 * The side sheet that creates or edits one record: a fresh form each time it
 * opens, the first field focused, the GSTIN filling the state code.
 */
export function MasterSheet<Row extends { id: string }, F extends FieldValues, Input>({
  config: c,
  sheet,
  onClose,
  onSaved,
}: {
  config: MasterConfig<Row, F, Input>;
  sheet: { mode: "create" } | { mode: "edit"; row: Row } | null;
  onClose: () => void;
  onSaved: () => void;
}) {
  const form = useForm<F>({
    resolver: zodResolver(c.schema as never) as unknown as Resolver<F>,
    defaultValues: c.defaults as DefaultValues<F>,
    reValidateMode: "onChange",
  });
  const editing = sheet?.mode === "edit" ? sheet.row : null;

  // A fresh form each time the sheet opens: the record's values or the defaults.
  useEffect(() => {
    if (!sheet) return;
    const values = sheet.mode === "edit" ? c.toForm(sheet.row) : c.defaults;
    if (c.gstinFillsState === "always") {
      const state = stateFromGstin(String((values as Record<string, unknown>).gstin ?? ""));
      if (state) (values as Record<string, unknown>).state_code = state;
    }
    form.reset(values);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sheet]);

  // The GSTIN's first two digits fill the state code as the user edits it.
  useEffect(() => {
    if (!c.gstinFillsState) return;
    const sub = form.watch((values, { name, type }) => {
      if (name !== "gstin" || type !== "change") return;
      const state = stateFromGstin(String(values.gstin ?? ""));
      if (state) form.setValue("state_code" as Path<F>, state as never);
    });
    return () => sub.unsubscribe();
  }, [form, c.gstinFillsState]);

  const save = useSaveOnce(useMutation({
    mutationFn: (values: F) => {
      const input = c.toInput(values, form.formState.dirtyFields as Partial<Record<string, boolean>>);
      return editing ? c.api.update(editing.id, input) : c.api.create(input);
    },
    onSuccess: (row) => {
      const label = c.label(row);
      toast.success(savedText(c, !!editing, label));
      onSaved();
      onClose();
    },
  }));

  const errors = form.formState.errors as Record<string, { message?: string } | undefined>;
  const title = sheetTitle(c, editing);

  return (
    <SideSheet
      open={sheet !== null}
      onOpenChange={(open) => !open && onClose()}
      title={title}
      description={c.sheetDescription}
      width={c.narrow ? 420 : 640}
    >
      <form
        noValidate
        aria-label={title}
        onSubmit={form.handleSubmit((v) => save.mutate(v))}
        className={cn("grid gap-3", c.narrow ? "grid-cols-1" : "grid-cols-1 sm:grid-cols-2")}
      >
        {c.fields.map((f, i) =>
          f.type === "checkbox" ? (
            <label key={f.name} className={cn("flex items-center gap-2 text-sm text-slate-800", f.wide && "sm:col-span-2")}>
              <input type="checkbox" {...form.register(f.name)} />
              {f.label}
            </label>
          ) : (
            <TextField
              key={f.name}
              label={f.label}
              type={f.type ?? "text"}
              markRequired={f.required}
              placeholder={f.placeholder}
              hint={f.hint}
              inputMode={f.inputMode}
              min={f.min}
              max={f.max}
              autoFocus={i === 0}
              className={f.wide ? "sm:col-span-2" : undefined}
              error={errors[f.name]?.message}
              {...form.register(f.name)}
            />
          ),
        )}
        <div className={cn("mt-2 flex justify-end gap-2 border-t border-slate-200 pt-3", !c.narrow && "sm:col-span-2")}>
          <Button type="button" variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={save.isPending}>
            {save.isPending ? "Saving…" : submitLabel(c, !!editing)}
          </Button>
        </div>
      </form>
    </SideSheet>
  );
}
