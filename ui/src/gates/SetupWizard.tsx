import { useEffect } from "react";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import { toast } from "sonner";
import { commands } from "../api/client";
import { keys } from "../api/keys";
import type { SetupStatus } from "../api/types";
import type { AppError } from "../lib/bridge";
import { EMBEDDED_CATALOG_TEXT } from "../lib/catalog";
import { Button, Card, CardFooter, CardHeader, CreditLine, Kbd, TextField, Wordmark } from "../components/ui";
import {
  setupDefaults,
  setupRequest,
  setupSchema,
  stateCodeFromGstin,
  type SetupFormInput,
  type SetupFormValues,
} from "./setupSchema";

/** The first-run setup: the store, its branch and the first admin user, and the catalogue on request. */
export function SetupWizard() {
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const form = useForm<SetupFormInput, unknown, SetupFormValues>({
    resolver: zodResolver(setupSchema),
    defaultValues: setupDefaults,
    mode: "onSubmit",
    reValidateMode: "onChange",
    shouldFocusError: true,
  });
  const { register, handleSubmit, formState, setValue, watch } = form;
  const errors = formState.errors;

  // The state code follows the first two digits of the GSTIN as it is typed.
  useEffect(() => {
    const sub = watch((values, { name, type }) => {
      if (name !== "gstin" || type !== "change") return;
      const code = stateCodeFromGstin(values.gstin ?? "");
      if (code !== null) setValue("state_code", code, { shouldValidate: false, shouldDirty: true });
    });
    return () => sub.unsubscribe();
  }, [watch, setValue]);

  const save = useMutation({
    mutationFn: async (values: SetupFormValues) => {
      const status = await commands.completeSetup(setupRequest(values));
      let loaded = 0;
      if (values.seed_catalog) {
        try {
          loaded = (await commands.importExternalCatalog()).created;
        } catch (e) {
          toast.error("Catalog load failed", { description: (e as AppError).message });
        }
      }
      return { status, loaded };
    },
    onSuccess: ({ status, loaded }: { status: SetupStatus; loaded: number }) => {
      queryClient.setQueryData(keys.setupStatus, status);
      void queryClient.invalidateQueries({ queryKey: keys.products });
      toast.success("Setup complete", {
        description:
          loaded > 0
            ? `Welcome, ${status.branch_name}! Loaded ${loaded} medicines into your catalog.`
            : `Welcome, ${status.branch_name}!`,
      });
      navigate("/", { replace: true });
    },
  });

  const field = (name: keyof SetupFormInput) => ({ ...register(name), error: errors[name]?.message });

  return (
    <main className="min-h-full overflow-y-auto px-4 py-8">
      <div className="mx-auto flex max-w-3xl flex-col gap-5">
        <Wordmark size={40} showTagline />
        <Card>
          <CardHeader
            title="Welcome to Tamro"
            subtitle="Let's set up your medical store. You can change any of this later in Settings."
          />
          <form noValidate={false} onSubmit={handleSubmit((v) => save.mutate(v))} aria-label="Store setup">
            <div className="grid grid-cols-1 gap-x-4 gap-y-3 px-5 py-4 md:grid-cols-2">
              <TextField label="Store name" markRequired placeholder="Shree Ganesh Medicals" autoFocus {...field("name")} />
              <TextField label="Branch code" markRequired placeholder="MAIN" hint="Short code used for invoice numbering" {...field("code")} />
              <TextField label="Owner name" placeholder="Proprietor / authorized signatory" {...field("owner_name")} />
              <TextField label="Phone" type="tel" placeholder="9876543210" {...field("phone")} />
              <TextField label="Email" id="f-store-email" type="email" placeholder="store@example.in" {...field("email")} />
              <TextField
                label="GSTIN"
                placeholder="22AAAAA0000A1Z5"
                hint="15 characters; state code auto-fills from first 2 digits"
                {...field("gstin")}
              />
              <TextField
                label="State code"
                placeholder="22"
                hint="2-digit state code (e.g., 27 for Maharashtra)"
                {...field("state_code")}
              />
              <TextField label="Drug license number" placeholder="20B / 21B" {...field("drug_license_no")} />
              <TextField label="Drug license expiry" type="date" {...field("drug_license_expiry")} />
              <TextField label="Address" placeholder="Street, City, PIN" className="md:col-span-2" {...field("address")} />
            </div>

            <section className="border-t border-slate-200 px-5 py-4">
              <h3 className="mb-3 text-sm font-semibold text-slate-800">Admin user (used to log in to Tamro)</h3>
              <div className="grid grid-cols-1 gap-x-4 gap-y-3 md:grid-cols-2">
                <TextField label="Username" markRequired placeholder="admin" autoComplete="username" {...field("admin_username")} />
                <TextField label="Full name" markRequired placeholder="Ramesh Kumar" {...field("admin_full_name")} />
                <TextField
                  label="Email"
                  id="f-admin-email"
                  type="email"
                  markRequired
                  placeholder="owner@example.in"
                  className="md:col-span-2"
                  {...field("admin_email")}
                />
                <TextField
                  label="Password"
                  type="password"
                  markRequired
                  autoComplete="new-password"
                  placeholder="At least 4 characters"
                  hint="You'll use this every time you sign in"
                  {...field("admin_password")}
                />
                <TextField
                  label="Confirm password"
                  type="password"
                  markRequired
                  autoComplete="new-password"
                  placeholder="Repeat the password"
                  {...field("admin_password_confirm")}
                />
              </div>
            </section>

            <section className="border-t border-slate-200 px-5 py-4">
              <h3 className="mb-3 text-sm font-semibold text-slate-800">Drug catalog</h3>
              <label className="flex items-start gap-3 text-sm">
                <input type="checkbox" className="mt-1" {...register("seed_catalog")} />
                <span>
                  <span className="font-medium text-slate-900">Load the built-in medicine list ({EMBEDDED_CATALOG_TEXT})</span>
                  <span className="mt-1 block text-slate-500">
                    Generic name + composition + pack size pre-filled for {EMBEDDED_CATALOG_TEXT}. Ships inside the app — works
                    even on a fully offline PC. You can edit, delete or replace any entry later, and add a full brand list
                    from a CSV file on the products screen (Import CSV); uncheck if you'll import your own CSV instead.
                  </span>
                </span>
              </label>
            </section>

            <CardFooter className="justify-between">
              <span className="text-xs text-slate-500">
                Press <Kbd>Enter</Kbd> in any field to save
              </span>
              <Button type="submit" size="lg" disabled={save.isPending}>
                {save.isPending ? "Saving… (loading the catalog takes 1-2 minutes)" : "Save & continue"}
              </Button>
            </CardFooter>
          </form>
        </Card>
        <div className="text-center">
          <CreditLine compact />
        </div>
      </div>
    </main>
  );
}
