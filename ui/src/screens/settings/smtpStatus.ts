// What the e-mail settings screen reads from the saved settings: the values
// it puts back in the form, the status card's rows, and the setup guide.

import type { SmtpStatus } from "../../api/types";
import { TLS_MODES, type SmtpForm } from "./integrations";

/** The form's stored, non-secret fields from the status. */
export function fromStatus(f: SmtpForm, s: SmtpStatus): SmtpForm {
  return {
    ...f,
    host: s.host ?? f.host,
    port: s.port != null ? String(s.port) : f.port,
    from_email: s.from_email ?? f.from_email,
    from_name: s.from_name ?? f.from_name,
    tls_mode: TLS_MODES.some((m) => m.value === s.tls_mode) ? (s.tls_mode as string) : f.tls_mode,
  };
}

/** The status card's rows of saved settings: host and port, sender, masked username and TLS mode. */
export function smtpStatusRows(s: SmtpStatus): [label: string, value: string][] {
  return [
    ["Host", `${s.host}:${s.port}`],
    ["From", s.from_name ? `${s.from_name} <${s.from_email}>` : s.from_email || "—"],
    ["Username", s.username_masked || "—"],
    ["TLS mode", s.tls_mode || "—"],
  ];
}

/** The guide under the form: each provider with its steps, and the usual failures. */
export const SMTP_GUIDE: [provider: string, steps: string[]][] = [
  [
    "Gmail / Google Workspace",
    [
      "Turn on 2-Step Verification for the account.",
      "Create an App Password (Security → App passwords) and use its 16 characters as the password here.",
      "Use the Gmail preset; the username is the full e-mail address.",
    ],
  ],
  [
    "Outlook / Hotmail (personal)",
    ["Use the Outlook preset and your full address as the username.", "If sign-in is refused, create an app password in your Microsoft account's security settings."],
  ],
  [
    "Microsoft 365 (work / business)",
    ["Your administrator must allow authenticated SMTP for this mailbox.", "Use the Microsoft 365 preset and the mailbox's address as the username."],
  ],
  ["Zoho Mail", ["Use the preset of your account's region.", "Create an application-specific password if two-factor sign-in is on."]],
  ["Custom or cPanel hosting", ["Your hosting panel's e-mail section shows the server name, port and security to use.", "The username is usually the full mailbox address."]],
  [
    "Troubleshooting",
    [
      "Authentication failed: you typed the account password where an app password is needed.",
      "Timed out: your network or internet provider blocks port 587 or 465; try the other one, or ask them.",
      "Certificate name mismatch: the host must be the exact server name from your provider, not an IP address.",
      "Mail lands in spam: ask your domain provider to set up SPF and DKIM for the sending domain.",
    ],
  ],
];
