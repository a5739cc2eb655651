import { useState } from "react";
import { useLocation, useSearchParams } from "react-router";
import { readKeptDraft } from "./billDraft";
import { BillingForm } from "./billing/BillingForm";
import { hasBillPrefill } from "./prefill";

export { CreditPanel } from "./billing/CreditPanel";

/**
 * The billing screen of the address: every visit (F1 included) draws a
 * screen of its own, so nothing of an earlier bill can stay on it. It opens
 * on the draft kept from before a reload unless an estimate or an amended
 * bill is handed over.
 */
export function BillingScreen() {
  const location = useLocation();
  return <BillingVisit key={location.key} />;
}

function BillingVisit() {
  const [params] = useSearchParams();
  const prefillKey = params.get("estimate");
  const [kept] = useState(() => (hasBillPrefill(prefillKey) ? null : readKeptDraft()));
  return <BillingForm prefillKey={prefillKey} kept={kept} />;
}
