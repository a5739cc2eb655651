import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import { toast } from "sonner";
import { commands, deliveryChallans, printers } from "../../api/client";
import { families, invalidate } from "../../api/keys";
import type { Bill } from "../../api/types";
import type { AppError } from "../../lib/bridge";
import { askConfirmation } from "../../lib/platform";
import { cancelQuestion, editQuestion } from "./billActions";
import { amendPrefill } from "./docPrefill";
import { writeBillPrefill } from "./prefill";

export const dcByBillKey = (id: string) => ["dc", "by-bill", id] as const;

/**
 * The saved bill's own actions: cancel it (after asking), amend it on the
 * billing screen, make its delivery challan and print its receipt.
 */
export function useBillActions(bill: Bill) {
  const navigate = useNavigate();
  const client = useQueryClient();

  const cancel = useMutation({
    mutationFn: () => commands.cancelBill(bill.id),
    onSuccess: async () => {
      toast.success("Bill cancelled — stock and ledger entries reversed");
      await invalidate(
        client,
        families.bill(bill.id),
        families.sales,
        families.inventory,
        families.dash,
        families.ledger,
        families.accounting,
        families.financials,
        families.reports,
      );
    },
  });

  const makeDc = useMutation({
    mutationFn: () => deliveryChallans.createFromBill(bill.id),
    onSuccess: async (made) => {
      toast.success(`Delivery challan ${made.dc_no} created`);
      await invalidate(client, dcByBillKey(bill.id), ["dc"]);
      navigate(`/sales/dc/${made.id}`);
    },
    onError: (e: AppError) => toast.error("Could not create delivery challan", { description: e.message }),
  });

  const printReceipt = useMutation({
    mutationFn: () => printers.printBill(bill.id, "SALES_INVOICE", "PRIMARY"),
    onSuccess: (r) => (r.warning ? toast.warning(r.message) : toast.success(r.message)),
  });

  const askCancel = async () => {
    if (await askConfirmation(cancelQuestion(bill.bill_no))) cancel.mutate();
  };

  // Amending only opens the billing screen prefilled: this bill stays posted
  // until the corrected bill is saved there, which cancels it first.
  const askEdit = async () => {
    if (!(await askConfirmation(editQuestion(bill.bill_no)))) return;
    let address: string;
    try {
      address = writeBillPrefill(amendPrefill(bill));
    } catch {
      toast.error("Could not open the bill for editing — storage refused it");
      return;
    }
    navigate(address);
  };

  return { cancel, makeDc, printReceipt, askCancel, askEdit };
}
