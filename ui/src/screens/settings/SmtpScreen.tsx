import { useEffect, useState } from "react";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { smtp } from "../../api/client";
import { invalidate, keys } from "../../api/keys";
import { Button, Card, CardBody, CardHeader, SelectField, TextField } from "../../components/ui";
import { errorMessage } from "../../lib/bridge";
import { cn } from "../../lib/cn";
import type { z } from "../../lib/zod";
import { toastFirstError } from "./formCheck";
import { ServiceFormActions, ServiceStatusCard, SettingsHeader } from "./common";
import { SMTP_BLANK, SMTP_PRESETS, smtpSchema, statusBadge, TLS_MODES, withPreset, type SmtpForm } from "./integrations";
import { SmtpGuide } from "./SmtpGuide";
import { fromStatus, smtpStatusRows } from "./smtpStatus";
import { SmtpTestMailCard } from "./SmtpTestMailCard";

export function SmtpScreen() {
  const queryClient = useQueryClient();
  const status = useQuery({ queryKey: keys.smtpStatus, queryFn: smtp.status, refetchOnWindowFocus: false });
  const s = status.data;
  const configured = s?.configured ?? false;
  const form = useForm<SmtpForm, unknown, z.output<ReturnType<typeof smtpSchema>>>({
    resolver: zodResolver(smtpSchema(configured)),
    defaultValues: SMTP_BLANK,
  });
  const [preset, setPreset] = useState<string | null>(null);
  /** Puts these values in the form, keeping it as typed otherwise. */
  const fill = (f: SmtpForm) => {
    for (const [k, v] of Object.entries(f) as [keyof SmtpForm, string][]) {
      if (form.getValues(k) !== v) form.setValue(k, v, { shouldDirty: true });
    }
  };

  useEffect(() => {
    if (s?.configured) fill(fromStatus(form.getValues(), s));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [s]);

  const refresh = () => invalidate(queryClient, keys.smtpStatus);
  const save = useMutation({
    mutationFn: smtp.saveConfig,
    onSuccess: () => {
      toast.success("SMTP configuration saved", { description: "Click Test connection to verify credentials." });
      form.setValue("password", "");
      void refresh();
    },
    onError: (e) => toast.error("Could not save", { description: errorMessage(e) }),
  });
  const test = useMutation({
    mutationFn: smtp.testConnection,
    onSuccess: () => {
      toast.success("Connection successful", {
        description: "SMTP server reachable + auth accepted. You can now send emails.",
      });
      void refresh();
    },
    onError: (e) => toast.error("Connection failed", { description: errorMessage(e) }),
  });
  const clear = useMutation({
    mutationFn: smtp.clearConfig,
    onSuccess: () => {
      toast.success("SMTP configuration removed");
      form.reset(SMTP_BLANK);
      void refresh();
    },
  });

  const submit = form.handleSubmit((v) => save.mutate(v), toastFirstError);
  const field = (name: keyof SmtpForm) => ({ error: form.formState.errors[name]?.message, ...form.register(name) });
  const [badge, tone] = statusBadge(s);
  const hint = SMTP_PRESETS.find((p) => p.name === preset)?.hint;

  return (
    <div className="flex flex-col gap-5 p-6">
      <SettingsHeader
        title="Email (SMTP)"
        subtitle="The mail account that sends invoices, purchase orders, reminders and statements."
      />
      <ServiceStatusCard
        badge={badge}
        tone={tone}
        failed={status.isError}
        rows={configured && s ? smtpStatusRows(s) : null}
        hint="Configure SMTP credentials below. Pick a provider preset to fill host + port automatically."
      />
      <div className="grid grid-cols-1 gap-5 xl:grid-cols-2">
        <Card className="self-start">
          <CardHeader title="Credentials" />
          <form noValidate aria-label="SMTP credentials" onSubmit={submit}>
            <CardBody className="flex flex-col gap-4">
              <div className="flex flex-col gap-2">
                <span className="text-xs font-medium text-slate-700">Quick preset:</span>
                <div className="flex flex-wrap gap-1.5">
                  {SMTP_PRESETS.map((p) => (
                    <Button
                      key={p.name}
                      size="sm"
                      variant="secondary"
                      aria-pressed={preset === p.name}
                      className={cn(preset === p.name && "border-blue-500 bg-blue-50")}
                      onClick={() => {
                        setPreset(p.name);
                        fill(withPreset(form.getValues(), p));
                      }}
                    >
                      {p.name}
                    </Button>
                  ))}
                </div>
                {hint && <p className="rounded-md bg-blue-50 px-3 py-2 text-xs text-blue-900">{hint}</p>}
              </div>
              <div className="grid grid-cols-[1fr_7rem] gap-4">
                <TextField
                  label="SMTP host"
                  markRequired
                  autoFocus
                  placeholder="mail.example.com"
                  {...field("host")}
                />
                <TextField
                  label="Port"
                  markRequired
                  type="number"
                  min={1}
                  max={65535}
                  {...field("port")}
                />
              </div>
              <TextField
                label="Username"
                markRequired={!configured}
                autoComplete="off"
                placeholder={configured ? "Leave blank to keep the saved username" : "Usually your full e-mail address"}
                {...field("username")}
              />
              <TextField
                label="Password / App password"
                markRequired={!configured}
                type="password"
                autoComplete="new-password"
                placeholder="•••••••••••• (re-enter even when editing — masked values not loaded)"
                hint={configured ? "Leave blank to keep the saved password." : undefined}
                {...field("password")}
              />
              <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
                <TextField
                  label="From email"
                  markRequired
                  type="email"
                  {...field("from_email")}
                />
                <TextField
                  label="From name (optional)"
                  {...field("from_name")}
                />
              </div>
              <SelectField
                label="TLS mode"
                options={TLS_MODES}
                {...form.register("tls_mode")}
              />
            </CardBody>
            <ServiceFormActions
              configured={configured}
              clearQuestion="Remove the saved SMTP credentials?"
              clear={clear}
              test={test}
              saving={save.isPending}
              saveLabel="💾 Save credentials"
            />
          </form>
        </Card>
        <SmtpTestMailCard configured={configured} />
      </div>
      <SmtpGuide />
    </div>
  );
}
