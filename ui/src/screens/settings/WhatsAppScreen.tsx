import { useEffect } from "react";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { whatsapp } from "../../api/client";
import { invalidate } from "../../api/keys";
import { Button, Card, CardBody, CardHeader, TextField } from "../../components/ui";
import { errorMessage } from "../../lib/bridge";
import type { z } from "../../lib/zod";
import { ServiceFormActions, ServiceStatusCard, SettingsHeader } from "./common";
import { toastFirstError } from "./formCheck";
import {
  statusBadge,
  TEST_MESSAGE_DEFAULTS,
  templateSchema,
  WHATSAPP_BLANK,
  whatsappSchema,
  type TestMessageForm,
  type WhatsAppForm,
} from "./integrations";

const STATUS_KEY = ["whatsapp", "status"] as const;

export function WhatsAppScreen() {
  const queryClient = useQueryClient();
  const status = useQuery({ queryKey: STATUS_KEY, queryFn: whatsapp.status, refetchOnWindowFocus: false });
  const s = status.data;
  const configured = s?.configured ?? false;
  const form = useForm<WhatsAppForm, unknown, z.output<ReturnType<typeof whatsappSchema>>>({
    resolver: zodResolver(whatsappSchema(configured)),
    defaultValues: WHATSAPP_BLANK,
  });

  // The stored sender label fills the form when the status arrives (and after each save).
  useEffect(() => {
    if (s?.sender_label) form.setValue("sender_label", s.sender_label);
  }, [s, form]);

  const refresh = () => invalidate(queryClient, STATUS_KEY);
  const save = useMutation({
    mutationFn: whatsapp.saveConfig,
    onSuccess: () => {
      toast.success("Configuration saved", { description: "Click Test connection to verify credentials." });
      form.setValue("access_token", "");
      void refresh();
    },
    onError: (e) => toast.error("Could not save", { description: errorMessage(e) }),
  });
  const test = useMutation({
    mutationFn: whatsapp.testConnection,
    onSuccess: () => {
      toast.success("Connected to Meta Graph API", {
        description: "Token + endpoint reachable. You can now send template messages.",
      });
      void refresh();
    },
    onError: (e) => toast.error("Connection failed", { description: errorMessage(e) }),
  });
  const clear = useMutation({
    mutationFn: whatsapp.clearConfig,
    onSuccess: () => {
      toast.success("WhatsApp configuration removed");
      form.reset(WHATSAPP_BLANK);
      void refresh();
    },
  });

  const submit = form.handleSubmit((v) => save.mutate(v), toastFirstError);
  const field = (name: keyof WhatsAppForm) => ({ error: form.formState.errors[name]?.message, ...form.register(name) });
  const [badge, tone] = statusBadge(s);

  return (
    <div className="flex flex-col gap-5 p-6">
      <SettingsHeader
        title="WhatsApp Business"
        subtitle="Send approved template messages (refill reminders, dues, receipts) from the store's business number."
      />
      <ServiceStatusCard
        badge={badge}
        tone={tone}
        failed={status.isError}
        rows={
          configured
            ? [
                ["Phone-number ID", s?.phone_number_id_masked || "—"],
                ["Sender label", s?.sender_label || "—"],
              ]
            : null
        }
        hint="Configure your Meta credentials below to start sending messages."
      />
      <div className="grid grid-cols-1 gap-5 xl:grid-cols-2">
        <Card className="self-start">
          <CardHeader title="Credentials" />
          <form noValidate aria-label="WhatsApp credentials" onSubmit={submit}>
            <CardBody className="flex flex-col gap-4">
              <TextField
                label="Permanent access token"
                markRequired={!configured}
                type="password"
                autoComplete="off"
                autoFocus
                placeholder={
                  configured
                    ? "Leave blank to keep the saved token"
                    : "System user's permanent token (not the 24-hour temporary one)"
                }
                hint="Stored only in this computer's Tamro database and sent only to the WhatsApp messaging API."
                {...field("access_token")}
              />
              <TextField
                label="Phone-number ID"
                markRequired={!configured}
                inputMode="numeric"
                placeholder={s?.phone_number_id_masked ? `Saved: ${s.phone_number_id_masked} — leave blank to keep` : "e.g. 109876543210987"}
                hint="The number Meta shows beside your WhatsApp phone number (not the phone number itself)."
                {...field("phone_number_id")}
              />
              <TextField
                label="WhatsApp Business Account ID (optional)"
                placeholder="Used for /me sanity check"
                {...field("waba_id")}
              />
              <TextField
                label="Sender label (shown in Tamro only)"
                placeholder="e.g. Apna Medical · 98765 43210"
                {...field("sender_label")}
              />
            </CardBody>
            <ServiceFormActions
              configured={configured}
              clearQuestion="Remove the saved WhatsApp credentials?"
              clear={clear}
              test={test}
              saving={save.isPending}
              saveLabel="💾 Save credentials"
            />
          </form>
        </Card>
        <TestMessageCard configured={configured} />
      </div>
      <Card>
        <CardHeader title="Setup checklist" subtitle="What to do on Meta's side before saving here" />
        <CardBody>
          <ol className="list-decimal space-y-1.5 pl-5 text-sm text-slate-800">
            <li>Get your business verified in Meta Business Manager (shop name, address and a document).</li>
            <li>Create a WhatsApp Business Account and add a phone number that is not used on the WhatsApp app.</li>
            <li>
              Create a system user, give it the app and the account, and generate a permanent token with the
              permissions <code>whatsapp_business_messaging</code> and <code>whatsapp_business_management</code>.
            </li>
            <li>Note the phone-number ID shown beside your number (it is not the phone number).</li>
            <li>Submit your message templates (refill reminder, dues reminder) and wait for approval.</li>
            <li>Save the token and phone-number ID here, click Test connection, then send "hello_world" to yourself.</li>
            <li>Meta charges per conversation; check the current rates for India in your business account.</li>
          </ol>
        </CardBody>
      </Card>
    </div>
  );
}

function TestMessageCard({ configured }: { configured: boolean }) {
  const form = useForm<TestMessageForm, unknown, z.output<typeof templateSchema>>({
    resolver: zodResolver(templateSchema),
    defaultValues: TEST_MESSAGE_DEFAULTS,
  });
  const field = (name: keyof TestMessageForm) => ({ error: form.formState.errors[name]?.message, ...form.register(name) });
  const send = useMutation({
    mutationFn: whatsapp.sendTemplate,
    onSuccess: (r) => toast.success("Message sent", { description: `Message ID: ${r.message_id}` }),
    onError: (e) => toast.error("Send failed", { description: errorMessage(e) }),
  });
  const submit = form.handleSubmit((v) => send.mutate(v), toastFirstError);
  return (
    <Card className="self-start">
      <CardHeader title="Send a test message" />
      <form noValidate aria-label="Send a test message" onSubmit={submit}>
        <CardBody className="flex flex-col gap-4">
          {!configured && <p className="text-sm text-amber-800">Configure credentials above before testing.</p>}
          <TextField
            label="Recipient phone"
            type="tel"
            placeholder="9876543210 or +91 98765 43210"
            {...field("to_phone")}
          />
          <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
            <TextField label="Template name" {...field("template_name")} />
            <TextField
              label="Language code"
              placeholder="en_US, hi, …"
              {...field("language")}
            />
          </div>
          <TextField
            label="Body parameters (split by |)"
            hint="They fill {{1}}, {{2}}, {{3}}… of the approved template in order. Leave empty for hello_world, which has none."
            {...field("body_params")}
          />
        </CardBody>
        <div className="flex justify-end rounded-b-xl border-t border-slate-200 bg-slate-50 px-5 py-3">
          <Button type="submit" disabled={!configured || send.isPending}>
            {send.isPending ? "Sending…" : "💬 Send test"}
          </Button>
        </div>
      </form>
    </Card>
  );
}
