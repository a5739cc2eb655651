import { useEffect } from "react";
import { Controller, useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { einvoice } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { EInvoiceConfig } from "../../api/types";
import { Card, CardBody, CardHeader, TextField } from "../../components/ui";
import { errorMessage } from "../../lib/bridge";
import { CheckRow, ServiceFormActions, ServiceStatusCard, SettingsHeader } from "./common";
import type { z } from "../../lib/zod";
import { toastFirstError } from "./formCheck";
import { EINVOICE_BLANK, einvoiceSchema, type EInvoiceForm } from "./integrations";

const STATUS_KEY = ["einvoice", "status"] as const;

interface Status {
  configured: boolean;
  sandbox?: boolean;
  base_url?: string;
  gstin?: string;
  endpoint_generate?: string | null;
  endpoint_cancel?: string | null;
}

export function EInvoiceScreen() {
  const queryClient = useQueryClient();
  const status = useQuery({
    queryKey: STATUS_KEY,
    queryFn: () => einvoice.status() as Promise<Status>,
    refetchOnWindowFocus: false,
  });
  const s = status.data;
  const configured = s?.configured ?? false;
  const form = useForm<EInvoiceForm, unknown, z.output<ReturnType<typeof einvoiceSchema>>>({
    resolver: zodResolver(einvoiceSchema(configured)),
    defaultValues: EINVOICE_BLANK,
  });

  // The stored settings fill the form when the status arrives (and after each save).
  useEffect(() => {
    if (!s) return;
    const f = form.getValues();
    const put = <K extends keyof EInvoiceForm>(k: K, v: EInvoiceForm[K]) => {
      if (f[k] !== v) form.setValue(k, v as never, { shouldDirty: true });
    };
    put("base_url", s.base_url || f.base_url);
    put("gstin", s.gstin || f.gstin);
    put("endpoint_generate", s.endpoint_generate ?? "");
    put("endpoint_cancel", s.endpoint_cancel ?? "");
    put("sandbox", s.configured ? Boolean(s.sandbox) : f.sandbox);
  }, [s, form]);

  const refresh = () => invalidate(queryClient, STATUS_KEY);
  const save = useMutation({
    mutationFn: (input: EInvoiceConfig) => einvoice.saveConfig(input),
    onSuccess: () => {
      toast.success("E-invoice configuration saved", {
        description: "Try generating an IRN from any sales invoice to verify.",
      });
      form.setValue("access_token", "");
      void refresh();
    },
    onError: (e) => toast.error("Could not save", { description: errorMessage(e) }),
  });
  const clear = useMutation({
    mutationFn: einvoice.clearConfig,
    onSuccess: () => {
      toast.success("E-invoice configuration removed");
      form.reset({ ...EINVOICE_BLANK, sandbox: form.getValues("sandbox") });
      void refresh();
    },
  });

  const submit = form.handleSubmit((v) => save.mutate(v as unknown as EInvoiceConfig), toastFirstError);
  const field = (name: Exclude<keyof EInvoiceForm, "sandbox">) => ({
    error: form.formState.errors[name]?.message,
    ...form.register(name),
  });
  const gstin = form.register("gstin");

  return (
    <div className="flex flex-col gap-5 p-6">
      <SettingsHeader
        title="E-invoice (NIC IRP)"
        subtitle="The GST service provider (GSP) through which bills get their IRN and signed QR code."
      />
      <ServiceStatusCard
        badge={configured ? (s?.sandbox ? "Sandbox" : "Production") : "Not configured"}
        tone={configured ? "emerald" : "neutral"}
        failed={status.isError}
        rows={
          configured
            ? [
                ["GSP base URL", s?.base_url || "—"],
                ["Seller GSTIN", s?.gstin || "—"],
              ]
            : null
        }
        hint={
          "Tamro talks to your GST Suvidha Provider (GSP), not directly to the government's invoice registration " +
          "portal. Registered GSPs such as ClearTax, Masters India, IRIS or Cygnet give you a base URL and an access " +
          "token once you sign up with them."
        }
      />
      <div className="grid grid-cols-1 gap-5 xl:grid-cols-2">
        <Card className="self-start">
          <CardHeader title="Provider settings" />
          <form noValidate aria-label="E-invoice settings" onSubmit={submit}>
            <CardBody className="flex flex-col gap-4">
              <TextField
                label="Base URL"
                markRequired
                autoFocus
                type="url"
                placeholder="https://api.your-gsp.example/einvoice/v1"
                hint="Must start with https://"
                {...field("base_url")}
              />
              <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
                <TextField
                  label="IRN-generate endpoint suffix"
                  placeholder="Invoice/Generate (default)"
                  {...field("endpoint_generate")}
                />
                <TextField
                  label="IRN-cancel endpoint suffix"
                  placeholder="Invoice/Cancel (default)"
                  {...field("endpoint_cancel")}
                />
              </div>
              <TextField
                label="Access token / API key"
                markRequired={!configured}
                type="password"
                autoComplete="off"
                placeholder={configured ? "Leave blank to keep the saved token" : "Bearer token from your GSP dashboard"}
                hint="Sent as Authorization: Bearer <token>. Stored locally in your Tamro database."
                {...field("access_token")}
              />
              <TextField
                label="Seller GSTIN (15 chars)"
                markRequired
                maxLength={15}
                placeholder="27ABCDE1234F1Z5"
                className="font-mono"
                error={form.formState.errors.gstin?.message}
                {...gstin}
                onChange={(e) => {
                  e.target.value = e.target.value.toUpperCase();
                  return gstin.onChange(e);
                }}
              />
              <Controller
                control={form.control}
                name="sandbox"
                render={({ field: f }) => (
                  <CheckRow
                    label="This is a sandbox endpoint (cosmetic — for the badge above)"
                    checked={f.value}
                    onChange={f.onChange}
                  />
                )}
              />
            </CardBody>
            <ServiceFormActions
              configured={configured}
              clearQuestion="Remove saved e-invoice credentials?"
              clear={clear}
              saving={save.isPending}
              saveLabel="💾 Save settings"
            />
          </form>
        </Card>
        <EInvoiceHelp />
      </div>
    </div>
  );
}

function Panel({ title, items, ordered }: { title: string; items: string[]; ordered?: boolean }) {
  const List = ordered ? "ol" : "ul";
  return (
    <section>
      <h3 className="text-sm font-semibold text-slate-900">{title}</h3>
      <List className={`mt-1 space-y-1 pl-5 text-sm text-slate-700 ${ordered ? "list-decimal" : "list-disc"}`}>
        {items.map((i) => (
          <li key={i}>{i}</li>
        ))}
      </List>
    </section>
  );
}

function EInvoiceHelp() {
  return (
    <Card className="self-start">
      <CardHeader title="How it works" subtitle="There is no test button: the first IRN from a sales invoice is the test." />
      <CardBody className="flex flex-col gap-4">
        <Panel
          title="What it does"
          items={[
            "Generates the IRN and signed QR code for one bill at a time from the invoice page, using the IRN schema 1.1 payload.",
            "Cancels an IRN within 24 hours with a reason: 1 Duplicate, 2 Data entry mistake, 3 Order cancelled, 4 Other.",
            "Keeps a record of every attempt, successful or not, on the bill.",
          ]}
        />
        <Panel
          title="What it does not do"
          items={[
            "Talk to the government portal directly (its encrypted payloads and keys are your GSP's job).",
            "Generate IRNs for many bills at once.",
            "E-invoice a bill to a buyer without a GSTIN: walk-in and other B2C bills need no IRN and are refused.",
            "E-way bills are made from the invoice page too, with these same credentials.",
          ]}
        />
        <Panel
          title="Before the first bill"
          items={[
            "The store address (Settings → Store info) has a 6-digit PIN code, and the state code is filled.",
            "B2B customers have their 15-character GSTIN saved.",
            "Only bills to a registered buyer (with a GSTIN) get an IRN.",
          ]}
        />
        <Panel
          ordered
          title="Setting up"
          items={[
            "Sign up with a GSP and finish their KYC.",
            "Ask them for the sandbox base URL and an access token; save them here with the sandbox box ticked.",
            "Generate an IRN for a test bill and check it on the GSP's dashboard.",
            "Switch to the production URL and token, untick sandbox, and save again.",
          ]}
        />
      </CardBody>
    </Card>
  );
}
