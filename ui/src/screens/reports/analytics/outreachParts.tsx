import { useEffect, useRef, type ReactNode } from "react";
import { Button } from "../../../components/ui";
import { openExternal } from "../../../lib/platform";
import { whatsAppChatLink } from "../../../lib/whatsapp";

/** The list, a Tab stop focused on open so the rows' links follow by Tab. */
export function ListRegion({ label, children }: { label: string; children: ReactNode }) {
  const ref = useRef<HTMLElement>(null);
  useEffect(() => ref.current?.focus(), []);
  return (
    <section ref={ref} tabIndex={0} aria-label={label} className="rounded-b-xl focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-500">
      {children}
    </section>
  );
}

/** "💬 WA": a chat with the message ready, when the phone allows one. */
export function ChatLink({ phone, text }: { phone: string | null; text: string }) {
  const href = whatsAppChatLink(phone, text);
  if (!href) return null;
  return (
    <a href={href} onClick={(e) => openExternal(href, e)} className="text-sm font-medium text-emerald-700 hover:underline">
      💬 WA
    </a>
  );
}

/** "📧 Email" on a row: opens the mail to write. */
export function EmailRowButton({ title, onClick }: { title: string; onClick: () => void }) {
  return (
    <Button size="sm" variant="ghost" title={title} onClick={onClick}>
      📧 Email
    </Button>
  );
}
