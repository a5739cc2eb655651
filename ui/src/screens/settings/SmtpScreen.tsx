import { useEffect, useState } from "react";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { smtp } from "../../api/client";
import { invalidate, keys } from "../../api/keys";
import type { SmtpStatus } from "../../api/types";
import { Button, Card, CardBody, CardHeader, SelectField, TextField } from "../../components/ui";
import { errorMessage } from "../../lib/bridge";
import { cn } from "../../lib/cn";
import type { z } from "../../lib/zod";
import { toastFirstError } from "./formCheck";
import { ServiceFormActions, ServiceStatusCard, SettingsHeader } from "./common";
import {
  SMTP_BLANK,
  SMTP_PRESETS,
  smtpSchema,
  statusBadge,
  TEST_MAIL_DEFAULTS,
  testMailSchema,
  TLS_MODES,
  withPreset,
  type SmtpForm,
  type TestMailForm,
} from "./integrations";

/** The form's stored, non-secret fields from the status. */
function fromStatus(f: SmtpForm, s: SmtpStatus): SmtpForm {
  return {
    ...f,
    host: s.host ?? f.host,
    port: s.port != null ? String(s.port) : f.port,
    from_email: s.from_email ?? f.from_email,
    from_name: s.from_name ?? f.from_name,
    tls_mode: TLS_MODES.some((m) => m.value === s.tls_mode) ? (s.tls_mode as string) : f.tls_mode,
  };
}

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
        rows={
          configured && s
            ? [
                ["Host", `${s.host}:${s.port}`],
                ["From", s.from_name ? `${s.from_name} <${s.from_email}>` : s.from_email || "—"],
                ["Username", s.username_masked || "—"],
                ["TLS mode", s.tls_mode || "—"],
              ]
            : null
        }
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
        <TestMailCard configured={configured} />
      </div>
      <SmtpGuide />
    </div>
  );
}

function TestMailCard({ configured }: { configured: boolean }) {
  const form = useForm<TestMailForm, unknown, z.output<typeof testMailSchema>>({
    resolver: zodResolver(testMailSchema),
    defaultValues: TEST_MAIL_DEFAULTS,
  });
  const send = useMutation({
    mutationFn: smtp.sendEmail,
    onSuccess: (r) => toast.success("Email sent", { description: `To: ${r.recipient}` }),
    onError: (e) => toast.error("Send failed", { description: errorMessage(e) }),
  });
  const submit = form.handleSubmit((v) => send.mutate(v), toastFirstError);
  return (
    <Card className="self-start">
      <CardHeader title="Send a test email" />
      <form noValidate aria-label="Send a test email" onSubmit={submit}>
        <CardBody className="flex flex-col gap-4">
          {!configured && <p className="text-sm text-amber-800">Save credentials above before testing.</p>}
          <TextField label="To" type="email" error={form.formState.errors.to?.message} {...form.register("to")} />
          <TextField label="Subject" {...form.register("subject")} />
          <div className="flex flex-col gap-1">
            <label htmlFor="test-mail-body" className="text-xs font-medium text-slate-700">
              Body
            </label>
            <textarea
              id="test-mail-body"
              rows={4}
              {...form.register("body")}
              className="rounded-md border border-slate-300 px-2.5 py-1.5 text-sm focus:border-blue-500 focus:ring-2 focus:ring-blue-500/30 focus:outline-none"
            />
          </div>
        </CardBody>
        <div className="flex justify-end rounded-b-xl border-t border-slate-200 bg-slate-50 px-5 py-3">
          <Button type="submit" disabled={!configured || send.isPending}>
            {send.isPending ? "Sending…" : "📧 Send test"}
          </Button>
        </div>
      </form>
    </Card>
  );
}

function SmtpGuide() {
  const sections: [string, string[]][] = [
    [
      "Gmail / Google Workspace",
      [
        "Turn on 2-Step Verification for the account.",
        "Create an App Password (Security → App passwords) and use its 16 characters as the password here.",
        "Use the Gmail preset; the username is the full e-mail address.",
      ],
    ],
    [
      "Outlook / Hotmail (personal)",
      ["Use the Outlook preset and your full address as the username.", "If sign-in is refused, create an app password in your Microsoft account's security settings."],
    ],
    [
      "Microsoft 365 (work / business)",
      ["Your administrator must allow authenticated SMTP for this mailbox.", "Use the Microsoft 365 preset and the mailbox's address as the username."],
    ],
    ["Zoho Mail", ["Use the preset of your account's region.", "Create an application-specific password if two-factor sign-in is on."]],
    ["Custom or cPanel hosting", ["Your hosting panel's e-mail section shows the server name, port and security to use.", "The username is usually the full mailbox address."]],
    [
      "Troubleshooting",
      [
        "Authentication failed: you typed the account password where an app password is needed.",
        "Timed out: your network or internet provider blocks port 587 or 465; try the other one, or ask them.",
        "Certificate name mismatch: the host must be the exact server name from your provider, not an IP address.",
        "Mail lands in spam: ask your domain provider to set up SPF and DKIM for the sending domain.",
      ],
    ],
  ];
  return (
    <Card>
      <CardHeader title="Setup guide — by provider" />
      <CardBody className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
        {sections.map(([title, lines]) => (
          <section key={title}>
            <h3 className="text-sm font-semibold text-slate-900">{title}</h3>
            <ul className="mt-1 list-disc space-y-1 pl-5 text-sm text-slate-700">
              {lines.map((l) => (
                <li key={l}>{l}</li>
              ))}
            </ul>
          </section>
        ))}
      </CardBody>
    </Card>
  );
}
