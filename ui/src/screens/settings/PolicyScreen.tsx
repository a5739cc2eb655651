import { useEffect, useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { branch } from "../../api/client";
import { invalidate, keys } from "../../api/keys";
import type { PolicyUpdate } from "../../api/types";
import { Button, Card, CardBody, CardFooter, SelectField, TextField } from "../../components/ui";
import { registerUnsavedGuard } from "../../shell/unsavedGuard";
import { CheckRow, SettingsHeader } from "./common";
import { MONTH_OPTIONS, policyFrom, samePolicy } from "./storeForm";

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
  const loaded = policyFrom(stored.data);
  const [values, setValues] = useState<PolicyUpdate>(loaded);
  const [touched, setTouched] = useState(false);
  const dirty = touched && !samePolicy(values, loaded);

  // The store's values replace the defaults (and a fresh copy replaces an untouched form).
  useEffect(() => {
    if (!dirty) setValues(policyFrom(stored.data));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stored.data]);

  const set = <K extends keyof PolicyUpdate>(key: K, value: PolicyUpdate[K]) => {
    setTouched(true);
    setValues((v) => ({ ...v, [key]: value }));
  };

  const save = useMutation({
    mutationFn: branch.updatePolicy,
    onSuccess: () => {
      toast.success("Policy updated");
      setTouched(false);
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
          onSubmit={(e) => {
            e.preventDefault();
            if (dirty && !save.isPending) save.mutate(values);
          }}
        >
          <CardBody className="flex flex-col gap-5">
            <CheckRow
              role="switch"
              autoFocus
              label="Strict Schedule H / H1 enforcement"
              checked={values.enforce_schedule_h_strict}
              onChange={(v) => set("enforce_schedule_h_strict", v)}
              hint={
                !values.enforce_schedule_h_strict && (
                  <Warning>Soft mode logs missing details to compliance_warnings, not blocks them.</Warning>
                )
              }
            />
            <CheckRow
              role="switch"
              label="Allow negative stock"
              checked={values.allow_negative_stock}
              onChange={(v) => set("allow_negative_stock", v)}
              hint={
                values.allow_negative_stock && (
                  <Warning>Stock totals can go negative; reconciles when the matching GRN is entered.</Warning>
                )
              }
            />
            <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
              <SelectField
                label="GST rounding scope"
                options={ROUNDING_OPTIONS}
                value={values.gst_rounding_scope}
                onChange={(e) => set("gst_rounding_scope", e.target.value)}
                hint="LINE matches most pharmacy software; switch only to align with your auditor."
              />
              <SelectField
                label="Financial year start month"
                options={MONTH_OPTIONS}
                value={String(values.fy_start_month)}
                onChange={(e) => set("fy_start_month", Number(e.target.value))}
                hint="April = Indian FY. Bill numbers reset on this month / 1."
              />
              <TextField
                label="Invoice prefix"
                value={values.invoice_prefix}
                onChange={(e) => set("invoice_prefix", e.target.value)}
                hint='Used in bill numbers like "INV/26-27/00001"'
                className="font-mono"
              />
            </div>
          </CardBody>
          <CardFooter>
            <Button
              variant="secondary"
              disabled={!dirty || save.isPending}
              onClick={() => {
                setValues(loaded);
                setTouched(false);
              }}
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
