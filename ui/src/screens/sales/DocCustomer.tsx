import { useState } from "react";
import type { Customer } from "../../api/types";
import { PartyPicker } from "../../components/picker/PartyPicker";
import { TextField } from "../../components/ui";
import { orNull } from "./docLines";

/** The party of an estimate or challan: a registered customer, or a name and phone typed for someone else. */
export function useDocCustomer() {
  const [customer, setCustomer] = useState<Customer | null>(null);
  const [name, setName] = useState("");
  const [phone, setPhone] = useState("");
  return {
    customer,
    setCustomer,
    name,
    setName,
    phone,
    setPhone,
    /** The three fields of the document input: a chosen customer sends no name or phone of its own. */
    input: {
      customer_id: customer?.id ?? null,
      customer_name: customer ? null : orNull(name),
      customer_phone: customer ? null : orNull(phone),
    },
  };
}

/** The customer chooser, then the customer's phone, or the name and phone fields without one. */
export function DocCustomerFields({
  party,
  id,
  noneLabel,
  otherLabel,
}: {
  party: ReturnType<typeof useDocCustomer>;
  id: string;
  noneLabel: string;
  /** "Walk-in" or "Recipient": the words before "name" and "phone". */
  otherLabel: string;
}) {
  return (
    <>
      <PartyPicker kind="customer" id={id} label="Customer" value={party.customer} onChange={party.setCustomer} placeholder={noneLabel} />
      {party.customer ? (
        <TextField label="Customer phone" value={party.customer.phone ?? ""} disabled readOnly />
      ) : (
        <div className="grid grid-cols-2 gap-3">
          <TextField label={`${otherLabel} name`} placeholder="Optional" value={party.name} onChange={(e) => party.setName(e.target.value)} />
          <TextField label={`${otherLabel} phone`} placeholder="Optional" value={party.phone} onChange={(e) => party.setPhone(e.target.value)} />
        </div>
      )}
    </>
  );
}
