import { useEffect, useRef } from "react";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { branch } from "../../api/client";
import { invalidate, keys } from "../../api/keys";
import type { Branch } from "../../api/types";
import { Button, Card, CardBody, CardFooter, CardHeader, TextField } from "../../components/ui";
import { registerUnsavedGuard } from "../../shell/unsavedGuard";
import { SettingsHeader } from "./common";
import { stateFromGstin, storeFormFrom, storeInput, storeSchema, type StoreForm } from "./storeForm";

export function StoreScreen() {
  const stored = useQuery({ queryKey: keys.branch, queryFn: branch.get });
  return (
    <div className="flex flex-col gap-5 p-6">
      <SettingsHeader
        title="Store info"
        subtitle="Edit store identity, GST registration, drug license. Branch code can't change."
      />
      <Card className="max-w-3xl">
        <CardHeader title={`Branch: ${stored.data?.code ?? "—"}`} />
        {stored.data ? (
          <StoreForm branch={stored.data} />
        ) : (
          <CardBody className="text-sm text-slate-600">{stored.isError ? "Could not load" : "Loading…"}</CardBody>
        )}
      </Card>
    </div>
  );
}

function StoreForm({ branch: loaded }: { branch: Branch }) {
  const queryClient = useQueryClient();
  const form = useForm<StoreForm>({
    resolver: zodResolver(storeSchema),
    defaultValues: storeFormFrom(loaded),
    mode: "onTouched",
    reValidateMode: "onChange",
  });
  const { isDirty, errors } = form.formState;

  // A fresh copy of the store (after a save here or elsewhere) replaces an untouched form.
  useEffect(() => {
    if (!form.formState.isDirty) form.reset(storeFormFrom(loaded));
  }, [loaded, form]);

  // A changed GSTIN that begins with two digits fills the state code; loading the form does not.
  const lastGstin = useRef(loaded.gstin ?? "");
  useEffect(() => {
    const sub = form.watch((values, { name, type }) => {
      if (name !== "gstin" || type !== "change") return;
      const gstin = values.gstin ?? "";
      if (gstin === lastGstin.current) return;
      lastGstin.current = gstin;
      const state = stateFromGstin(gstin);
      if (state) form.setValue("state_code", state, { shouldDirty: true, shouldValidate: true });
    });
    return () => sub.unsubscribe();
  }, [form]);

  const save = useMutation({
    mutationFn: branch.updateStoreInfo,
    onSuccess: (b) => {
      toast.success("Store info updated", { description: b.name });
      form.reset(storeFormFrom(b));
      lastGstin.current = b.gstin ?? "";
      void invalidate(queryClient, keys.branch, keys.setupStatus);
    },
  });
  registerUnsavedGuard(isDirty, "change to the store info");

  const field = (name: keyof StoreForm) => ({ error: errors[name]?.message, ...form.register(name) });
  return (
    <form noValidate aria-label="Store info" onSubmit={form.handleSubmit((v) => save.mutate(storeInput(v)))}>
      <CardBody className="grid grid-cols-1 gap-4 sm:grid-cols-2">
        <TextField label="Store name" markRequired autoFocus className="sm:col-span-2" {...field("name")} />
        <TextField label="Owner name" {...field("owner_name")} />
        <TextField label="Phone" type="tel" {...field("phone")} />
        <TextField label="Email" type="email" {...field("email")} />
        <TextField
          label="GSTIN"
          hint="State code auto-fills from first 2 chars"
          maxLength={20}
          className="font-mono"
          {...field("gstin")}
        />
        <TextField label="State code" inputMode="numeric" maxLength={2} {...field("state_code")} />
        <TextField label="Drug license number" {...field("drug_license_no")} />
        <TextField label="Drug license expiry" type="date" {...field("drug_license_expiry")} />
        <TextField label="Address" className="sm:col-span-2" {...field("address")} />
      </CardBody>
      <CardFooter>
        <Button
          variant="secondary"
          disabled={!isDirty || save.isPending}
          onClick={() => form.reset(storeFormFrom(loaded))}
        >
          Reset
        </Button>
        <Button type="submit" disabled={!isDirty || save.isPending}>
          {save.isPending ? "Saving…" : "Save changes"}
        </Button>
      </CardFooter>
    </form>
  );
}
