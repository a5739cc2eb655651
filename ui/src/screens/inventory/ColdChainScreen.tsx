import { useState } from "react";
import { Link } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands } from "../../api/client";
import type { ColdChainLog, ColdChainLogInput } from "../../api/types";
import {
  Badge,
  Button,
  buttonClasses,
  Card,
  CardBody,
  CardHeader,
  DataTable,
  EmptyState,
  PageHeader,
  TextField,
  type DataColumn,
} from "../../components/ui";
import type { AppError } from "../../lib/bridge";
import { cn } from "../../lib/cn";

const orNull = (text: string) => (text.trim() === "" ? null : text.trim());

/** A stored time stamp in the en-IN default date-and-time form, local time. */
function recordedAt(stamp: string): string {
  const d = new Date(stamp);
  return Number.isNaN(d.getTime()) ? stamp : d.toLocaleString("en-IN");
}

const columns: DataColumn<ColdChainLog>[] = [
  { id: "recorded_at", header: "Recorded at", cell: (r) => recordedAt(r.recorded_at) },
  { id: "fridge_label", header: "Fridge" },
  {
    id: "temperature_c",
    header: "Temp °C",
    value: (r) => Number(r.temperature_c),
    cell: (r) => <span className={cn("font-mono", r.is_alarm && "font-semibold text-red-700")}>{r.temperature_c}</span>,
  },
  { id: "recorded_by", header: "By", cell: (r) => r.recorded_by || "—" },
  {
    id: "is_alarm",
    header: "Status",
    cell: (r) => (r.is_alarm ? <Badge tone="red">⚠ Out of range</Badge> : <Badge tone="emerald">OK</Badge>),
  },
  { id: "notes", header: "Notes", cell: (r) => <span className="block max-w-xs truncate">{r.notes || "—"}</span> },
];

/** Fridge temperature readings: a quick entry and the latest readings, alarms marked. */
export function ColdChainScreen() {
  const client = useQueryClient();
  const [fridge, setFridge] = useState("");
  const [temperature, setTemperature] = useState("");
  const [by, setBy] = useState("");
  const [notes, setNotes] = useState("");
  const [onlyAlarms, setOnlyAlarms] = useState(false);

  const list = useQuery({
    queryKey: ["inventory", "cold-chain", onlyAlarms],
    queryFn: () => commands.listColdChainLogs({ only_alarms: onlyAlarms, limit: 500 }),
  });
  const rows = list.data ?? [];
  const alarms = rows.filter((r) => r.is_alarm).length;

  const log = useMutation({
    mutationFn: (input: ColdChainLogInput) => commands.createColdChainLog(input),
    onSuccess: async (r) => {
      if (r.is_alarm) {
        toast.error(`⚠ Temperature ${r.temperature_c}°C is OUT OF RANGE (2-8°C)`, { description: "Check the fridge immediately." });
      } else {
        toast.success(`Logged ${r.temperature_c}°C for ${r.fridge_label}`);
      }
      setTemperature("");
      setNotes("");
      await client.invalidateQueries({ queryKey: ["inventory", "cold-chain"] });
    },
    onError: (e: AppError) => {
      toast.error("Could not log", { description: e.message });
    },
  });

  const onLog = () => {
    if (fridge.trim() === "") return void toast.error("Fridge label required");
    if (temperature.trim() === "") return void toast.error("Temperature required");
    log.mutate({
      fridge_label: fridge.trim(),
      temperature_c: temperature.trim(),
      recorded_at: null,
      recorded_by: orNull(by),
      notes: orNull(notes),
    });
  };

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Cold Chain Log"
        subtitle="Record fridge temperatures (2-8°C is the safe range for most refrigerated medicines like insulin/vaccines). Out-of-range readings auto-flag as alarms."
        actions={
          <Link to="/inventory" className={buttonClasses("secondary")}>
            ← Inventory
          </Link>
        }
      />
      <Card>
        <CardHeader title="Quick log entry" />
        <CardBody className="grid grid-cols-1 items-end gap-3 md:grid-cols-5">
          <TextField label="Fridge label" markRequired placeholder="e.g. Vaccine fridge 1" value={fridge} onChange={(e) => setFridge(e.target.value)} />
          <TextField
            label="Temperature (°C)"
            markRequired
            inputMode="decimal"
            placeholder="4.5"
            value={temperature}
            onChange={(e) => setTemperature(e.target.value)}
          />
          <TextField label="Recorded by" value={by} onChange={(e) => setBy(e.target.value)} />
          <TextField label="Notes" placeholder="Optional" value={notes} onChange={(e) => setNotes(e.target.value)} />
          <Button onClick={onLog} disabled={log.isPending}>
            {log.isPending ? "Logging…" : "+ Log reading"}
          </Button>
        </CardBody>
      </Card>
      <div className="flex items-center gap-3">
        <label className="flex items-center gap-2 text-sm text-slate-700">
          <input type="checkbox" checked={onlyAlarms} onChange={(e) => setOnlyAlarms(e.target.checked)} />
          Show only alarms
        </label>
        <Badge size="md" tone={alarms > 0 ? "red" : "emerald"}>
          {alarms} {alarms === 1 ? "alarm" : "alarms"} in window
        </Badge>
      </div>
      <Card>
        <CardHeader title={`${rows.length} readings`} />
        <DataTable
          className="rounded-t-none border-0 shadow-none"
          data={rows}
          columns={columns}
          isLoading={list.isLoading}
          rowKey={(r) => r.id}
          rowClassName={(r) => (r.is_alarm ? "bg-red-50" : undefined)}
          emptyState={
            <EmptyState
              title="No temperature readings yet"
              description="Log fridge temperature daily (or hourly) to maintain a compliance trail."
            />
          }
        />
      </Card>
    </div>
  );
}
