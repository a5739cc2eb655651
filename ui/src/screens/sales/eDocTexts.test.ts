import { describe, expect, it } from "vitest";
import { CANCEL_WORDS, blankCancel, ewbVehicleLine, irnNotice, orDash, reasonOptions } from "./eDocTexts";

describe("e-document panel texts", () => {
  it.each([
    [null, "—"],
    [undefined, "—"],
    ["", "—"],
    [0, "0"],
    ["1234", "1234"],
  ])("%o shows as %s", (v, want) => {
    expect(orDash(v)).toBe(want);
  });

  it.each([
    [{ vehicle_no: "MH12AB1234", transporter_name: "Fast Movers", distance_km: 120 }, "Vehicle MH12AB1234 · Transporter Fast Movers · 120km"],
    [{ vehicle_no: "MH12AB1234", transporter_name: null, distance_km: 0 }, "Vehicle MH12AB1234 · 0km"],
    [{ vehicle_no: null, transporter_name: "", distance_km: null }, "Vehicle — · 0km"],
  ])("vehicle line of %o", (r, want) => {
    expect(ewbVehicleLine(r)).toBe(want);
  });

  it("the IRN notice shows 16 characters, and nothing without an IRN", () => {
    expect(irnNotice("0123456789abcdef0123456789")).toBe("IRN: 0123456789abcdef…");
    expect(irnNotice(null)).toBeNull();
    expect(irnNotice("")).toBeNull();
  });

  it("each cancel dialog opens on a reason it offers, numbered from 1", () => {
    for (const w of Object.values(CANCEL_WORDS)) {
      const options = reasonOptions(w.reasons);
      expect(options.map((o) => o.value)).toEqual(["1", "2", "3", "4"]);
      expect(options.some((o) => o.value === blankCancel.reason)).toBe(true);
    }
    expect(reasonOptions(CANCEL_WORDS.ewb.reasons)[1].label).toBe("2 — Order cancelled");
  });
});
