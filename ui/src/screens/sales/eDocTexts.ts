// The words and blank forms of the bill screen's e-invoice and e-way bill:
// the panels' lines, the dialogs' choices, and the cache keys of the records.

import type { EInvoiceRecord, EwayBillRecord } from "../../api/types";
import { showDate } from "../../lib/dates";

export const irnKey = (id: string) => ["einvoice", "records", id];
export const ewbKey = (id: string) => ["ewb", "records", id];

/** A stored value as the panels show it: "—" when there is none. */
export const orDash = (v: unknown) => (v === null || v === undefined || v === "" ? "—" : String(v));

/** The description under "IRN generated": the IRN's first 16 characters, when the reply has one. */
export const irnNotice = (irn: string | null | undefined) => (irn ? `IRN: ${irn.slice(0, 16)}…` : null);

/** The e-way bill panel's vehicle line: "Vehicle MH12AB1234 · Transporter Fast Movers · 120km". */
export function ewbVehicleLine(r: Pick<EwayBillRecord, "vehicle_no" | "transporter_name" | "distance_km">): string {
  const transporter = r.transporter_name ? ` · Transporter ${String(r.transporter_name)}` : "";
  return `Vehicle ${orDash(r.vehicle_no)}${transporter} · ${String(r.distance_km ?? 0)}km`;
}

/** The IRN panel's lines under its title, as printed: the IRN, the acknowledgement, the start of the signed QR code. */
export function irnPanelLines(r: Pick<EInvoiceRecord, "irn" | "ack_no" | "ack_dt" | "signed_qr_code">) {
  return {
    irn: `IRN: ${r.irn ?? ""}`,
    ack: `Ack ${orDash(r.ack_no)} on ${orDash(r.ack_dt ? showDate(String(r.ack_dt)) : null)}`,
    qr: r.signed_qr_code ? `QR (signed): ${r.signed_qr_code.slice(0, 80)}…` : null,
  };
}

/** The e-way bill panel's lines under its title: its number and validity, then the vehicle. */
export function ewbPanelLines(r: Pick<EwayBillRecord, "ewb_no" | "ewb_valid_till" | "vehicle_no" | "transporter_name" | "distance_km">) {
  return { ewb: `EWB: ${orDash(r.ewb_no)} · valid till ${orDash(r.ewb_valid_till)}`, vehicle: ewbVehicleLine(r) };
}

export const MODES = [
  { value: "1", label: "1 — Road" },
  { value: "2", label: "2 — Rail" },
  { value: "3", label: "3 — Air" },
  { value: "4", label: "4 — Ship" },
];
export const VEHICLE_TYPES = [
  { value: "R", label: "R — Regular" },
  { value: "O", label: "O — Over-dimensional" },
];
export const VEHICLE_REASONS = [
  { value: "1", label: "1 — Break-down" },
  { value: "2", label: "2 — Trans-shipment" },
  { value: "3", label: "3 — Others" },
  { value: "4", label: "4 — First-time" },
];

export interface EwbForm {
  mode: string;
  distance: string;
  vehicle: string;
  vehicleType: string;
  transporterId: string;
  transporterName: string;
}
export const blankEwbForm: EwbForm = { mode: "1", distance: "0", vehicle: "", vehicleType: "R", transporterId: "", transporterName: "" };

export interface VehicleForm {
  vehicle: string;
  reason: string;
  fromPlace: string;
  fromState: string;
  remarks: string;
}
export const blankVehicleForm: VehicleForm = { vehicle: "", reason: "2", fromPlace: "", fromState: "", remarks: "" };

export interface CancelForm {
  reason: string;
  remarks: string;
}
/** Each time the cancel dialog opens: reason "4", no remarks. */
export const blankCancel: CancelForm = { reason: "4", remarks: "" };

/** The cancel dialog's words for an IRN and an e-way bill; NIC numbers the reasons differently for each. */
export const CANCEL_WORDS = {
  irn: {
    title: "Cancel IRN",
    description: "Cancels the e-invoice with NIC IRP. Allowed only within NIC's 24-hour window.",
    reasons: ["1 — Duplicate", "2 — Data entry mistake", "3 — Order cancelled", "4 — Other"],
    done: "IRN cancelled with NIC IRP",
    failed: "IRN cancel failed",
  },
  ewb: {
    title: "Cancel e-way bill",
    description: "Cancels the e-way bill with NIC. Remarks are mandatory.",
    reasons: ["1 — Duplicate", "2 — Order cancelled", "3 — Data entry mistake", "4 — Others"],
    done: "E-way bill cancelled",
    failed: "Cancel failed",
  },
};

/** The reason choices, valued by their place from "1". */
export const reasonOptions = (reasons: string[]) => reasons.map((label, i) => ({ value: String(i + 1), label }));
