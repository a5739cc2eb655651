// The checks of the bill screen's e-way bill, vehicle and cancel dialogs and
// what each sends. Fields are held as typed; the first problem, in the order
// of the dialog, is the one notification shown.

import { z } from "../../lib/zod";
import { DISTANCE_ERROR, readDistance } from "./billEInvoiceRules";

const orNull = (t: string) => (t.trim() === "" ? null : t.trim());
const required = (message: string) => z.string().refine((t) => t.trim() !== "", message);

/** "Generate e-way bill": the distance must be a whole number of km from 0 to 4000 (empty is 0). */
export const ewbSchema = z
  .object({
    mode: z.string(),
    distance: z.string().refine((t) => !("error" in readDistance(t)), DISTANCE_ERROR),
    vehicle: z.string(),
    vehicleType: z.string(),
    transporterId: z.string(),
    transporterName: z.string(),
  })
  .transform((v) => ({
    transport_mode: v.mode,
    vehicle_no: orNull(v.vehicle),
    vehicle_type: v.vehicleType,
    transporter_id: orNull(v.transporterId),
    transporter_name: orNull(v.transporterName),
    distance_km: (readDistance(v.distance) as { km: number }).km,
  }));
export const EWB_ORDER = ["distance"] as const;

/** "Update vehicle (Part-B)". */
export const vehicleSchema = z
  .object({
    vehicle: required("New vehicle number required"),
    reason: z.string(),
    fromPlace: z.string(),
    fromState: z.string(),
    remarks: required("Reason remarks required by NIC"),
  })
  .transform((v) => ({
    vehicle_no: v.vehicle.trim().toUpperCase(),
    from_place: orNull(v.fromPlace),
    from_state_code: orNull(v.fromState),
    reason_code: v.reason,
    remarks: v.remarks.trim(),
    transport_mode: "1",
    vehicle_type: "R",
    trans_doc_no: null,
    trans_doc_date: null,
  }));
export const VEHICLE_ORDER = ["vehicle", "remarks"] as const;

/** Cancelling an IRN or an e-way bill: a reason code and the remarks NIC requires. */
export const cancelDocSchema = z
  .object({ reason: z.string(), remarks: required("Remarks are required by NIC") })
  .transform((v) => ({ reason_code: v.reason, remarks: v.remarks.trim() }));
export const CANCEL_ORDER = ["remarks"] as const;
