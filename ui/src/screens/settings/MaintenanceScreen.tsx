import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands } from "../../api/client";
import { invalidate } from "../../api/keys";
import { Button, Card, CardBody, CardHeader, StatCard, TextField } from "../../components/ui";
import { errorMessage } from "../../lib/bridge";
import { askConfirmation } from "../../lib/platform";
import { SettingsHeader } from "./common";
import type { AuditPurgeInput } from "../../api/types";
import { eightYearsAgo, purgeSchema } from "./dataCare";
import { toastFirstError } from "./formCheck";

const STATS_KEY = ["settings", "db-stats"] as const;

export function MaintenanceScreen() {
  const queryClient = useQueryClient();
  const stats = useQuery({ queryKey: STATS_KEY, queryFn: commands.dbStats });
  const form = useForm<AuditPurgeInput>({
    resolver: zodResolver(purgeSchema),
    defaultValues: { older_than: eightYearsAgo() },
  });
  const s = stats.data;
  const n = (v: number | undefined) => (stats.isError ? "—" : String(v ?? 0));

  const purge = useMutation({
    mutationFn: commands.auditPurge,
    onSuccess: (r) => {
      const total = r.deleted_audit + r.deleted_compliance + r.deleted_print_queue;
      toast.success(`Purged ${total} rows`, {
        description: `Audit ${r.deleted_audit} · Compliance ${r.deleted_compliance} · Print ${r.deleted_print_queue}`,
      });
      void invalidate(queryClient, STATS_KEY);
    },
    onError: (e) => toast.error("Purge failed", { description: errorMessage(e) }),
  });

  const start = async ({ older_than }: AuditPurgeInput) => {
    const ok = await askConfirmation(
      `Permanently delete audit_log, compliance_warnings and SENT/FAILED print_queue rows older than ${older_than}?\n\n` +
        "This is IRREVERSIBLE. Pharmacy retention requirement is typically 8 years — cutoff older than that is safe.\n\n" +
        "Make a backup via Settings → Backup before purging if you're unsure.",
    );
    if (ok) purge.mutate({ older_than });
  };

  return (
    <div className="flex flex-col gap-5 p-6">
      <SettingsHeader title="Maintenance" subtitle="Row counts of the store's records, and the purge of old logs." />
      <div className="grid grid-cols-2 gap-4 lg:grid-cols-3">
        <StatCard label="Audit log" value={n(s?.rows_audit_log)} sub="Purgeable beyond retention" />
        <StatCard label="Compliance warnings" value={n(s?.rows_compliance_warnings)} sub="Purgeable beyond retention" />
        <StatCard label="Print queue" value={n(s?.rows_print_queue)} sub="SENT/FAILED can be purged" />
        <StatCard
          label="Bills + GRNs"
          value={n(s ? s.rows_bills + s.rows_grns : 0)}
          sub="Permanent — never purged"
        />
        <StatCard label="Stock ledger" value={n(s?.rows_stock_ledger)} sub="Permanent" />
        <StatCard label="Account ledger" value={n(s?.rows_account_ledger)} sub="Permanent" />
      </div>
      <Card className="max-w-2xl">
        <CardHeader title="Audit purge" subtitle="Old audit entries, compliance warnings and finished print jobs." />
        <form noValidate aria-label="Audit purge" onSubmit={form.handleSubmit(start, toastFirstError)}>
          <CardBody className="flex flex-wrap items-end gap-3">
            <TextField
              label="Delete entries older than"
              type="date"
              autoFocus
              {...form.register("older_than")}
              hint="Default: 8 years ago"
              className="w-56"
            />
            <Button variant="secondary" onClick={() => form.setValue("older_than", eightYearsAgo())}>
              Reset to 8y
            </Button>
            <Button type="submit" variant="danger" disabled={purge.isPending}>
              {purge.isPending ? "Purging…" : "🗑️ Purge old data"}
            </Button>
          </CardBody>
        </form>
      </Card>
    </div>
  );
}
