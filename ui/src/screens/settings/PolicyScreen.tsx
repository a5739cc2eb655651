import { useEffect } from "react";
import { Controller, useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { branch } from "../../api/client";
import { invalidate, keys } from "../../api/keys";
import type { PolicyUpdate } from "../../api/types";
import { Button, Card, CardBody, CardFooter, SelectField, TextField } from "../../components/ui";
import { registerUnsavedGuard } from "../../shell/unsavedGuard";
import { CheckRow, SettingsHeader } from "./common";
import { MONTH_OPTIONS, policyFrom, policySchema, type PolicyForm } from "./storeForm";

const ROUNDING_OPTIONS = [
  { value: "LINE", label: "Line-level (each line rounds independently)" },
  { value: "INVOICE", label: "Invoice-level (final total rounded)" },
];

function Warning({ children }: { children: string }) {
  return (
    <span className="text-amber-800">
      <span aria-hidden>⚠️ </span>
      {children}
    </span>
  );
}

export function PolicyScreen() {
  const queryClient = useQueryClient();
  const stored = useQuery({ queryKey: keys.branch, queryFn: branch.get });
  const form = useForm<PolicyForm, unknown, PolicyUpdate>({
    resolver: zodResolver(policySchema),
    defaultValues: policyFrom(stored.data),
  });
  const dirty = form.formState.isDirty;

  // The store's values replace the defaults (and a fresh copy replaces an untouched form).
  useEffect(() => {
    if (stored.data && !form.formState.isDirty) form.reset(policyFrom(stored.data));
  }, [stored.data, form]);

  const save = useMutation({
    mutationFn: branch.updatePolicy,
    onSuccess: (_, sent) => {
      toast.success("Policy updated");
      form.reset({ ...sent, fy_start_month: String(sent.fy_start_month) });
      void invalidate(queryClient, keys.branch);
    },
  });
  registerUnsavedGuard(dirty, "change to the policies");

  return (
    <div className="flex flex-col gap-5 p-6">
      <SettingsHeader
        title="Policies"
        subtitle="Compliance and numbering switches for this branch."
      />
      <Card className="max-w-3xl">
        <form
          noValidate
          aria-label="Policies"
          onSubmit={form.handleSubmit((v) => {
            if (dirty && !save.isPending) save.mutate(v);
          })}
        >
          <CardBody className="flex flex-col gap-5">
            <Controller
              control={form.control}
              name="enforce_schedule_h_strict"
              render={({ field }) => (
                <CheckRow
                  role="switch"
                  autoFocus
                  label="Strict Schedule H / H1 enforcement"
                  checked={field.value}
                  onChange={field.onChange}
                  hint={
                    !field.value && (
                      <Warning>Soft mode logs missing details to compliance_warnings, not blocks them.</Warning>
                    )
                  }
                />
              )}
            />
            <Controller
              control={form.control}
              name="allow_negative_stock"
              render={({ field }) => (
                <CheckRow
                  role="switch"
                  label="Allow negative stock"
                  checked={field.value}
                  onChange={field.onChange}
                  hint={
                    field.value && (
                      <Warning>Stock totals can go negative; reconciles when the matching GRN is entered.</Warning>
                    )
                  }
                />
              )}
            />
            <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
              <SelectField
                label="GST rounding scope"
                options={ROUNDING_OPTIONS}
                {...form.register("gst_rounding_scope")}
                hint="LINE matches most pharmacy software; switch only to align with your auditor."
              />
              <SelectField
                label="Financial year start month"
                options={MONTH_OPTIONS}
                {...form.register("fy_start_month")}
                hint="April = Indian FY. Bill numbers reset on this month / 1."
              />
              <TextField
                label="Invoice prefix"
                {...form.register("invoice_prefix")}
                hint='Used in bill numbers like "INV/26-27/00001"'
                className="font-mono"
              />
            </div>
          </CardBody>
          <CardFooter>
            <Button
              variant="secondary"
              disabled={!dirty || save.isPending}
              onClick={() => form.reset(policyFrom(stored.data))}
            >
              Reset
            </Button>
            <Button type="submit" disabled={!dirty || save.isPending}>
              {save.isPending ? "Saving…" : "Save policy"}
            </Button>
          </CardFooter>
        </form>
      </Card>
    </div>
  );
}
