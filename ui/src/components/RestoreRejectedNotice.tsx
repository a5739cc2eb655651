import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { backups } from "../api/client";
import { keys } from "../api/keys";
import { showDate } from "../lib/dates";
import { Button } from "./ui";

/**
 * Tells that the restore staged before the last start was refused: why, and
 * where the refused file was moved. Shown on the sign-in screen and, with a
 * "Dismiss" button, on the dashboard until dismissed.
 */
export function RestoreRejectedNotice({ dismissible = false }: { dismissible?: boolean }) {
  const queryClient = useQueryClient();
  const rejection = useQuery({ queryKey: keys.restoreRejection, queryFn: backups.restoreRejection });
  const dismiss = useMutation({
    mutationFn: backups.dismissRestoreRejection,
    onSuccess: () => void queryClient.invalidateQueries({ queryKey: keys.restoreRejection }),
  });
  const r = rejection.data;
  if (!r) return null;
  return (
    <section
      role="alert"
      aria-labelledby="restore-rejected-title"
      className="flex flex-col gap-2 rounded-md border border-red-200 bg-red-50 px-4 py-3 text-sm text-red-900"
    >
      <h2 id="restore-rejected-title" className="font-semibold">
        The backup you chose to restore was not restored
      </h2>
      <p>{r.reason}</p>
      <p>
        Tamro went on with the data it had{r.rejected_at ? ` (checked ${showDate(r.rejected_at)})` : ""}. The file was
        moved to <code className="rounded bg-white px-1 font-mono text-xs break-all">{r.path}</code>
      </p>
      {dismissible && (
        <div>
          <Button variant="secondary" size="sm" disabled={dismiss.isPending} onClick={() => dismiss.mutate()}>
            Dismiss
          </Button>
        </div>
      )}
    </section>
  );
}
