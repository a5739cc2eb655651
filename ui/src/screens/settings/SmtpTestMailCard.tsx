import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation } from "@tanstack/react-query";
import { toast } from "sonner";
import { smtp } from "../../api/client";
import { Button, Card, CardBody, CardHeader, TextField } from "../../components/ui";
import { errorMessage } from "../../lib/bridge";
import type { z } from "../../lib/zod";
import { toastFirstError } from "./formCheck";
import { TEST_MAIL_DEFAULTS, testMailSchema, type TestMailForm } from "./integrations";

/** "Send a test email": to, subject and body, sent once the settings are saved. */
export function SmtpTestMailCard({ configured }: { configured: boolean }) {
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
