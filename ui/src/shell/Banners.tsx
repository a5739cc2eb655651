import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Link } from "react-router";
import { toast } from "sonner";
import { backups, branch } from "../api/client";
import { keys } from "../api/keys";
import { daysFromToday, showDate } from "../lib/dates";
import { cn } from "../lib/cn";
import { Button } from "../components/ui";

/** The amber strip shown while a backup waits to be restored at the next start. */
export function RestoreBanner() {
  const queryClient = useQueryClient();
  const pending = useQuery({
    queryKey: keys.pendingRestore,
    queryFn: backups.pendingRestore,
    refetchInterval: 60_000,
  });
  const cancel = useMutation({
    mutationFn: backups.cancelPendingRestore,
    onSuccess: () => {
      toast.success("Pending restore cancelled");
      void queryClient.invalidateQueries({ queryKey: keys.pendingRestore });
    },
  });
  const restart = useMutation({ mutationFn: backups.restartApp });
  if (!pending.data) return null;
  return (
    <div
      role="status"
      className="flex flex-wrap items-center justify-between gap-2 border-b border-amber-200 bg-amber-50 px-4 py-2 text-sm text-amber-900 print:hidden"
    >
      {pending.data.waiting ? (
        <p>
          <strong>Restore staged.</strong> {pending.data.waiting}.
        </p>
      ) : (
        <p>
          <strong>Restore staged.</strong> Restart Tamro to apply — your current data will be saved as a safety copy
          before swap.
        </p>
      )}
      <div className="flex gap-2">
        <Button variant="ghost" size="sm" disabled={cancel.isPending} onClick={() => cancel.mutate()}>
          Cancel
        </Button>
        <Button variant="danger" size="sm" disabled={restart.isPending} onClick={() => restart.mutate()}>
          ↻ Restart now
        </Button>
      </div>
    </div>
  );
}

/** What the drug-licence strip says, or null when no strip is due. */
export function licenceNotice(
  expiry: string | null | undefined,
  licenceNo: string | null | undefined,
  now: Date = new Date(),
): { tone: "red" | "amber"; text: string } | null {
  const days = daysFromToday(expiry, now);
  if (days === null || days > 30) return null;
  let text: string;
  if (days < 0) text = "Drug license has expired";
  else if (days === 0) text = "Drug license expires today";
  else text = `Drug license expires in ${days} day${days === 1 ? "" : "s"}`;
  if (licenceNo) text += ` — DL no. ${licenceNo}, expires ${showDate(expiry)}`;
  return { tone: days <= 7 ? "red" : "amber", text };
}

export function DrugLicenceBanner() {
  const store = useQuery({ queryKey: keys.branch, queryFn: branch.get, staleTime: 300_000 });
  const notice = store.data ? licenceNotice(store.data.drug_license_expiry, store.data.drug_license_no) : null;
  if (!notice) return null;
  return (
    <div
      role="alert"
      data-tone={notice.tone}
      className={cn(
        "flex flex-wrap items-center justify-between gap-2 border-b px-4 py-2 text-sm print:hidden",
        notice.tone === "red" ? "border-red-200 bg-red-50 text-red-800" : "border-amber-200 bg-amber-50 text-amber-900",
      )}
    >
      <strong>{notice.text}</strong>
      <Link to="/settings/store" className="font-medium underline">
        Update license →
      </Link>
    </div>
  );
}
