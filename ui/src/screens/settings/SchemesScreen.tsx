import { useState } from "react";
import { Link } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { schemes } from "../../api/client";
import type { Scheme } from "../../api/types";
import { Button, buttonClasses, Card, CardBody, CardHeader, DataTable, PageHeader } from "../../components/ui";
import { schemeColumns } from "./schemeColumns";
import { SchemeForm } from "./SchemeForm";

/** Schemes: the discounts the billing screen suggests, listed, added, edited and removed here. */
export function SchemesScreen() {
  const queryClient = useQueryClient();
  const list = useQuery({ queryKey: ["schemes"], queryFn: () => schemes.list(false) });
  const [editing, setEditing] = useState<{ scheme: Scheme | null; n: number } | null>(null);
  const remove = useMutation({
    mutationFn: (s: Scheme) => schemes.remove(s.id),
    onSuccess: () => {
      toast.success("Scheme removed");
      void queryClient.invalidateQueries({ queryKey: ["schemes"] });
    },
  });
  const rows = list.data ?? [];

  const columns = schemeColumns({ onEdit: (s) => setEditing({ scheme: s, n: Date.now() }), onDelete: (s) => remove.mutate(s) });

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Schemes"
        subtitle="Discounts the billing screen suggests for a line: by product, by manufacturer or for everything."
        actions={
          <>
            <Link to="/settings" className={buttonClasses("ghost")}>
              ← Settings
            </Link>
            <Button onClick={() => setEditing({ scheme: null, n: Date.now() })}>+ New scheme</Button>
          </>
        }
      />
      {editing && (
        <SchemeForm key={editing.n} scheme={editing.scheme} onClose={() => setEditing(null)} />
      )}
      <Card>
        <CardHeader title={list.isLoading ? "Loading…" : `${rows.length} ${rows.length === 1 ? "scheme" : "schemes"}`} />
        <DataTable
          data={rows}
          columns={columns}
          isLoading={list.isLoading}
          rowKey={(s) => s.id}
          className="rounded-none border-0"
          emptyState={
            <p className="py-6 text-center text-sm text-slate-600">
              No schemes yet. Add one to start auto-suggesting discounts on the billing screen.
            </p>
          }
        />
      </Card>
      <Card>
        <CardHeader title="How schemes work" />
        <CardBody className="flex flex-col gap-1.5 text-sm text-slate-700">
          <p>Schemes are suggestions: they pre-fill a line's discount % and leave the GST arithmetic as it is.</p>
          <p>
            On the billing screen the highest-priority active scheme that matches pre-fills the discount; the cashier
            can change it.
          </p>
          <p>Priority, highest first: the exact product, then the product's manufacturer, then all products.</p>
          <p>Quantity offers ("10+1 free") are not supported.</p>
        </CardBody>
      </Card>
    </div>
  );
}
