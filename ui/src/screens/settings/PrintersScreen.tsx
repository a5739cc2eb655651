import { useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { printers } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { PrinterConfig } from "../../api/types";
import { Button, Card, CardHeader, DataTable } from "../../components/ui";
import { errorMessage } from "../../lib/bridge";
import { askConfirmation } from "../../lib/platform";
import { SettingsHeader } from "./common";
import { mappingColumns, SYSTEM_COLUMNS } from "./printerColumns";
import { PRINTER_CONFIGS_KEY as CONFIGS_KEY, PrinterMappingForm } from "./PrinterMappingForm";

const SYSTEM_KEY = ["system-printers"] as const;

/** Printers settings: which system printer and paper serve each document, and the printers this machine has. */
export function PrintersScreen() {
  const queryClient = useQueryClient();
  const system = useQuery({ queryKey: SYSTEM_KEY, queryFn: printers.listSystemPrinters });
  const configs = useQuery({ queryKey: CONFIGS_KEY, queryFn: printers.listConfigs });
  const [editing, setEditing] = useState<{ row: PrinterConfig | null; n: number }>({ row: null, n: 0 });

  const remove = useMutation({
    mutationFn: (c: PrinterConfig) => printers.deleteConfig(c.id),
    onSuccess: () => {
      toast.success("Printer mapping removed");
      void invalidate(queryClient, CONFIGS_KEY);
    },
  });

  const columns = mappingColumns({
    onEdit: (c) => setEditing({ row: c, n: Date.now() }),
    onDelete: async (c) => {
      if (await askConfirmation("Remove this mapping?")) remove.mutate(c);
    },
    deleting: remove.isPending,
  });
  const systemRows = system.data ?? [];

  return (
    <div className="flex flex-col gap-5 p-6">
      <SettingsHeader
        title="Printers"
        subtitle="Which system printer and paper serve each document."
        back={false}
        actions={
          <Button variant="secondary" onClick={() => void invalidate(queryClient, SYSTEM_KEY, CONFIGS_KEY)}>
            Refresh
          </Button>
        }
      />
      <div className="grid grid-cols-1 gap-5 2xl:grid-cols-[minmax(0,3fr)_minmax(0,2fr)]">
        <Card className="min-w-0 self-start">
          <CardHeader title="Printer mappings" />
          <DataTable
            data={configs.data ?? []}
            columns={columns}
            isLoading={configs.isLoading}
            rowKey={(c) => c.id}
            className="rounded-none border-0 shadow-none"
            emptyState={configs.isError ? "Could not load" : "No printer mappings yet. Use the form on the right to add one."}
          />
        </Card>
        <PrinterMappingForm
          key={editing.n}
          editing={editing.row}
          system={systemRows}
          onDone={() => setEditing({ row: null, n: Date.now() })}
        />
      </div>
      <Card>
        <CardHeader title="System printers" subtitle={`${systemRows.length} detected on this machine`} />
        <DataTable
          data={systemRows}
          columns={SYSTEM_COLUMNS}
          isLoading={system.isLoading}
          rowKey={(p) => p.system_name}
          className="rounded-none border-0 shadow-none"
          emptyState={system.isError ? errorMessage(system.error) : "No printers detected on this OS."}
        />
      </Card>
    </div>
  );
}
