import { describe, expect, it } from "vitest";
import { DISTANCE_ERROR, ewbButton, irnButton, readDistance, type EDocState } from "./billEInvoiceRules";

const live: EDocState = { cancelled: false, registeredBuyer: true, configured: true, irnGenerated: false, ewbGenerated: false };

describe("e-invoice and e-way bill buttons", () => {
  it.each<[Partial<EDocState>, boolean, string]>([
    [{}, false, "Generate e-invoice IRN via configured GSP"],
    [{ cancelled: true }, true, "Bill is cancelled"],
    [{ cancelled: true, irnGenerated: true }, true, "Bill is cancelled"],
    [{ registeredBuyer: false }, true, "E-invoice is only for bills to a registered buyer (GSTIN)"],
    [{ configured: false }, true, "Configure GSP credentials in Settings → E-invoice first"],
    [{ irnGenerated: true }, true, "IRN already generated for this bill"],
    [{ irnGenerated: true, irnWithoutQr: true }, false, "Fetch the signed QR code of this bill's IRN from the GSP"],
    [{ cancelled: true, irnGenerated: true, irnWithoutQr: true }, true, "Bill is cancelled"],
  ])("IRN %j", (change, disabled, title) => {
    expect(irnButton({ ...live, ...change })).toEqual({ disabled, title });
  });

  it.each<[Partial<EDocState>, boolean, string]>([
    [{}, false, "Generate e-way bill (vehicle / transporter required)"],
    [{ configured: false, registeredBuyer: false }, false, "Generate e-way bill (vehicle / transporter required)"],
    [{ cancelled: true }, true, "Bill is cancelled"],
    [{ ewbGenerated: true }, true, "E-way bill already generated for this bill"],
  ])("e-way bill %j", (change, disabled, title) => {
    expect(ewbButton({ ...live, ...change })).toEqual({ disabled, title });
  });
});

describe("e-way bill distance", () => {
  it.each<[string, number | null]>([
    ["", 0],
    ["  ", 0],
    ["0", 0],
    ["250", 250],
    ["4000", 4000],
    ["4001", null],
    ["5000", null],
    ["12.5", null],
    ["-3", null],
    ["abc", null],
    ["1e3", null],
  ])("%j", (text, km) => {
    expect(readDistance(text)).toEqual(km === null ? { error: DISTANCE_ERROR } : { km });
  });
});
