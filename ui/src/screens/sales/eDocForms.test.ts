import { describe, expect, it } from "vitest";
import { cancelDocSchema, ewbSchema, vehicleSchema } from "./eDocForms";

const problems = (r: { success: boolean; error?: { issues: { message: string }[] } }) => (r.success ? [] : r.error!.issues.map((i) => i.message));
const ewb = { mode: "1", distance: "0", vehicle: "", vehicleType: "R", transporterId: " ", transporterName: "" };

describe("e-way bill form", () => {
  it.each([
    ["", 0],
    ["250", 250],
    [" 4000 ", 4000],
  ])("sends a distance of %j as %d km", (distance, km) => {
    expect(ewbSchema.parse({ ...ewb, distance, vehicle: " MH12AB1234 " })).toEqual({
      transport_mode: "1", vehicle_no: "MH12AB1234", vehicle_type: "R", transporter_id: null, transporter_name: null, distance_km: km,
    });
  });

  it.each(["5000", "12.5", "-1", "ten"])("refuses a distance of %j, never sending it changed", (distance) => {
    expect(problems(ewbSchema.safeParse({ ...ewb, distance }))).toEqual(["Distance must be a whole number of km from 0 to 4000"]);
  });
});

describe("vehicle and cancel forms", () => {
  it("asks for the vehicle number, then the remarks", () => {
    expect(problems(vehicleSchema.safeParse({ vehicle: " ", reason: "2", fromPlace: "", fromState: "", remarks: "" }))).toEqual([
      "New vehicle number required",
      "Reason remarks required by NIC",
    ]);
  });

  it("sends the vehicle in capitals with the fixed transport fields", () => {
    expect(vehicleSchema.parse({ vehicle: "mh14 cd 9", reason: "1", fromPlace: " Pune ", fromState: "", remarks: " Break-down " })).toEqual({
      vehicle_no: "MH14 CD 9", from_place: "Pune", from_state_code: null, reason_code: "1", remarks: "Break-down",
      transport_mode: "1", vehicle_type: "R", trans_doc_no: null, trans_doc_date: null,
    });
  });

  it("refuses blank remarks and trims the rest", () => {
    expect(problems(cancelDocSchema.safeParse({ reason: "4", remarks: "   " }))).toEqual(["Remarks are required by NIC"]);
    expect(cancelDocSchema.parse({ reason: "2", remarks: " Wrong quantity " })).toEqual({ reason_code: "2", remarks: "Wrong quantity" });
  });
});
