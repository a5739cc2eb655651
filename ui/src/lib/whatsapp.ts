/** The messaging service's public click-to-chat address. */
export const WHATSAPP_CHAT_BASE = "https://wa.me";

/**
 * The WhatsApp click-to-chat link for a phone number and a message, or null
 * when the phone has no digits. Ten digits get the country code 91; eleven
 * beginning with 0 lose the 0 and get 91; any other count is used as it is.
 */
export function whatsAppChatLink(phone: string | null | undefined, text: string): string | null {
  const digits = (phone ?? "").replace(/\D/g, "");
  if (digits === "") return null;
  let number = digits;
  if (digits.length === 10) number = `91${digits}`;
  else if (digits.length === 11 && digits.startsWith("0")) number = `91${digits.slice(1)}`;
  return `${WHATSAPP_CHAT_BASE}/${number}?text=${encodeURIComponent(text)}`;
}
