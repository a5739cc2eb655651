// Small pieces the master screens share: the dash of an empty cell, the
// active badge, the list call of a paged master, and a supplier's or
// customer's "💬 WA" / "📧 Email" row buttons with the mail they open.

import { useState } from "react";
import { ComposeEmailDialog, useMailSignOff, type MailPrefill } from "../../components/mail/ComposeEmailDialog";
import { Badge, Button } from "../../components/ui";
import { openExternal } from "../../lib/platform";
import { whatsAppChatLink } from "../../lib/whatsapp";
import { partyMailBody } from "./masterList";

export const dash = (v: string | null | undefined) => (v ? v : "—");
export const zero = (v: string | null | undefined) => (v ? v : "0");
export const activeBadge = (on: boolean) => (on ? <Badge tone="emerald">Active</Badge> : <Badge tone="neutral">Inactive</Badge>);

export const listOf =
  <Row,>(list: (query: { q: string | null; limit?: number | null; offset?: number | null }) => Promise<Row[]>) =>
  (q: string | null, limit: number | null, offset: number) =>
    list(limit === null ? { q } : { q, limit, offset });

/** The "💬 WA" and "📧 Email" buttons of a supplier or customer row. */
export function PartyContactActions({
  row,
  waText,
  emailTitle,
  onEmail,
}: {
  row: { phone: string | null; email: string | null };
  waText: string;
  emailTitle: string;
  onEmail: () => void;
}) {
  const wa = whatsAppChatLink(row.phone, waText);
  return (
    <>
      {wa && (
        <Button size="sm" variant="ghost" title="Open chat in WhatsApp" onClick={() => openExternal(wa)}>
          💬 WA
        </Button>
      )}
      {row.email && (
        <Button size="sm" variant="ghost" title={emailTitle} onClick={onEmail}>
          📧 Email
        </Button>
      )}
    </>
  );
}

/** A mail to one party: greeting, a line to type over, and the store's sign-off. */
export function usePartyMail() {
  const signOff = useMailSignOff();
  const [mail, setMail] = useState<MailPrefill | null>(null);
  const open = (to: string, subject: string, greeting: string) => setMail({ to, subject, body: partyMailBody(greeting, signOff) });
  const dialog = (
    <ComposeEmailDialog open={mail !== null} onClose={() => setMail(null)} prefill={mail ?? { to: "", subject: "", body: "" }} />
  );
  return { open, dialog };
}
