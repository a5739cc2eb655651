import { useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { backups } from "../../api/client";
import { invalidate, keys } from "../../api/keys";
import type { BackupEntry } from "../../api/types";
import { Badge, Button, Card, CardBody, CardHeader, EmptyState } from "../../components/ui";
import { errorMessage } from "../../lib/bridge";
import { openFileDialog, saveFileDialog } from "../../lib/platform";
import { Modal, SettingsHeader } from "./common";
import { fileNameOf, sizeText, sourceBadge } from "./dataCare";
import { showDate } from "../../lib/dates";

const FILTERS = [{ name: "SQLite database", extensions: ["db"] }];

export function BackupScreen() {
  const queryClient = useQueryClient();
  const list = useQuery({ queryKey: keys.backups, queryFn: backups.list });
  const pending = useQuery({ queryKey: keys.pendingRestore, queryFn: backups.pendingRestore });
  const staged = pending.data ?? null;
  const [confirming, setConfirming] = useState<{ path: string; filename: string } | null>(null);

  const create = useMutation({
    mutationFn: async () => {
      const name = await backups.defaultFilename();
      let path: string | null;
      try {
        path = await saveFileDialog({ title: "Save Tamro backup", defaultPath: name, filters: FILTERS });
      } catch (e) {
        toast.error("Could not open save dialog", { description: errorMessage(e) });
        return null;
      }
      return path === null ? null : backups.create(path);
    },
    onSuccess: (entry) => {
      if (!entry) return;
      toast.success("Backup created", { description: entry.filename });
      void invalidate(queryClient, keys.backups);
    },
  });

  const pickExternal = async () => {
    let path: string | null;
    try {
      path = await openFileDialog({ title: "Pick a Tamro backup to restore", filters: FILTERS });
    } catch (e) {
      toast.error("Could not open file picker", { description: errorMessage(e) });
      return;
    }
    if (path) setConfirming({ path, filename: fileNameOf(path) });
  };

  const stage = useMutation({
    mutationFn: (path: string) => backups.stageRestore(path),
    onSuccess: () => {
      toast.success("Restore staged — restart Tamro to apply", { duration: 8000 });
      void invalidate(queryClient, keys.pendingRestore);
      setConfirming(null);
    },
  });
  const cancel = useMutation({
    mutationFn: backups.cancelPendingRestore,
    onSuccess: () => {
      toast.success("Pending restore cancelled");
      void invalidate(queryClient, keys.pendingRestore);
    },
  });
  const restart = useMutation({ mutationFn: backups.restartApp });

  const rows = list.data ?? [];
  return (
    <div className="flex flex-col gap-5 p-6">
      <SettingsHeader
        title="Backup & restore"
        subtitle="Copy the store's data to a safe place, and bring an earlier copy back."
      />
      {staged && (
        <Card className="border-amber-300 bg-amber-50">
          <CardBody className="flex flex-wrap items-center justify-between gap-3 text-amber-950">
            <div className="min-w-0 text-sm">
              <p className="font-semibold">Restore is staged · waiting for restart</p>
              <p className="break-all">Source: {staged.source}</p>
              <p>
                On restart, the current database will be saved as
                <span className="font-mono"> tamro.db.bak-prerestore-…</span> before swap.
              </p>
            </div>
            <div className="flex gap-2">
              <Button variant="secondary" disabled={cancel.isPending} onClick={() => cancel.mutate()}>
                Cancel restore
              </Button>
              <Button variant="danger" disabled={restart.isPending} onClick={() => restart.mutate()}>
                ↻ Restart now
              </Button>
            </div>
          </CardBody>
        </Card>
      )}
      <div className="flex flex-wrap gap-3">
        <Button size="lg" autoFocus disabled={create.isPending} onClick={() => create.mutate()}>
          {create.isPending ? "Creating backup…" : "💾 Choose location & backup"}
        </Button>
        <Button size="lg" variant="secondary" disabled={staged !== null} onClick={() => void pickExternal()}>
          ↩ Restore from external file
        </Button>
      </div>
      <Card>
        <CardHeader
          title="Backups"
          subtitle="Manual backups + pre-migration auto-snapshots + pre-restore safety copies"
          trailing={
            <Button variant="secondary" size="sm" onClick={() => void invalidate(queryClient, keys.backups)}>
              Refresh
            </Button>
          }
        />
        {list.isLoading ? (
          <CardBody className="text-sm text-slate-600">Loading…</CardBody>
        ) : list.isError ? (
          <CardBody className="text-sm text-slate-600">Could not load</CardBody>
        ) : rows.length === 0 ? (
          <EmptyState title="No backups yet" description="Click 'Choose location & backup' above to create one." />
        ) : (
          <ul className="divide-y divide-slate-100">
            {rows.map((b) => (
              <BackupRow
                key={b.path}
                entry={b}
                disabled={!b.exists || staged !== null}
                onRestore={() => setConfirming({ path: b.path, filename: b.filename })}
              />
            ))}
          </ul>
        )}
      </Card>
      {confirming && (
        <Modal
          title="Restore this backup?"
          busy={stage.isPending}
          onClose={() => setConfirming(null)}
          footer={
            <>
              <Button variant="secondary" disabled={stage.isPending} onClick={() => setConfirming(null)}>
                Cancel
              </Button>
              <Button
                variant="danger"
                autoFocus
                disabled={stage.isPending}
                onClick={() => stage.mutate(confirming.path)}
              >
                {stage.isPending ? "Staging…" : "Stage restore"}
              </Button>
            </>
          }
        >
          <p>The current database will be replaced with:</p>
          <p className="mt-2 font-semibold">{confirming.filename}</p>
          <p className="font-mono text-xs break-all text-slate-600">{confirming.path}</p>
          <div className="mt-4 rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-amber-950">
            <p className="font-semibold">Restart required.</p>
            <p>
              The restore is staged on disk now and applied at the next app launch — your current data will be saved
              as a safety backup before the swap.
            </p>
          </div>
        </Modal>
      )}
    </div>
  );
}

function BackupRow({ entry: b, disabled, onRestore }: { entry: BackupEntry; disabled: boolean; onRestore: () => void }) {
  const [label, tone] = sourceBadge(b.source);
  return (
    <li className="flex flex-wrap items-center gap-x-6 gap-y-2 px-5 py-3 text-sm">
      <div className="min-w-0 flex-1">
        <p className="font-medium break-all text-slate-900">{b.filename}</p>
        <p className="font-mono text-xs break-all text-slate-600">{b.path}</p>
      </div>
      <Badge tone={tone}>{label}</Badge>
      <div className="w-44">
        <p className="text-xs text-slate-600">Created</p>
        <p className="font-mono text-xs">{showDate(b.created_at)}</p>
      </div>
      <div className="w-20">
        <p className="text-xs text-slate-600">Size</p>
        <p className="font-mono text-xs">{b.exists ? sizeText(b.size_bytes) : "—"}</p>
      </div>
      <Button size="sm" variant="secondary" disabled={disabled} onClick={onRestore} aria-label={`Restore ${b.filename}`}>
        Restore
      </Button>
    </li>
  );
}
