// The integration settings' checks and the records they send. A secret
// left blank on a later save keeps the stored one (the backend's rule), so
// it is required only the first time.

import type { SmtpConfig, TemplateMessageInput, WhatsAppConfig } from "../../api/types";

/** Text blank after trimming → null, else the trimmed text. */
const orNull = (text: string): string | null => (text.trim() === "" ? null : text.trim());

/** The status badge of a messaging integration. */
export function statusBadge(s: { configured: boolean; verified: boolean } | undefined): [string, "emerald" | "amber" | "neutral"] {
  if (s?.verified) return ["Verified", "emerald"];
  if (s?.configured) return ["Configured · not tested", "amber"];
  return ["Not configured", "neutral"];
}

/** A check's outcome: the message to show, or the record to send. */
export type Checked<T> = { error: string } | { value: T };

// ---- WhatsApp ------------------------------------------------------------------

export interface WhatsAppForm {
  access_token: string;
  phone_number_id: string;
  waba_id: string;
  sender_label: string;
}

export const WHATSAPP_BLANK: WhatsAppForm = { access_token: "", phone_number_id: "", waba_id: "", sender_label: "" };

export function whatsappInput(f: WhatsAppForm, configured: boolean): Checked<WhatsAppConfig> {
  if (!configured && (f.access_token.trim() === "" || f.phone_number_id.trim() === "")) {
    return { error: "Access token and phone-number ID are required the first time" };
  }
  return {
    value: {
      access_token: f.access_token.trim(),
      phone_number_id: f.phone_number_id.trim(),
      waba_id: orNull(f.waba_id),
      sender_label: orNull(f.sender_label),
      verified: false,
    },
  };
}

/** Body parameters typed as "a| |b|": split at each bar, trimmed, blanks dropped. */
export function bodyParams(text: string): string[] {
  return text
    .split("|")
    .map((p) => p.trim())
    .filter((p) => p !== "");
}

export interface TestMessageForm {
  to_phone: string;
  template_name: string;
  language: string;
  body_params: string;
}

export function templateInput(f: TestMessageForm): Checked<TemplateMessageInput> {
  if (f.to_phone.trim() === "" || f.template_name.trim() === "") {
    return { error: "Recipient phone and template name are required" };
  }
  return {
    value: {
      to_phone: f.to_phone,
      template_name: f.template_name,
      language: f.language === "" ? (null as unknown as string) : f.language,
      body_params: bodyParams(f.body_params),
    },
  };
}

// ---- SMTP ------------------------------------------------------------------------

export interface SmtpForm {
  host: string;
  port: string;
  username: string;
  password: string;
  from_email: string;
  from_name: string;
  tls_mode: string;
}

export const SMTP_BLANK: SmtpForm = {
  host: "",
  port: "587",
  username: "",
  password: "",
  from_email: "",
  from_name: "",
  tls_mode: "STARTTLS",
};

export const TLS_MODES = [
  { value: "STARTTLS", label: "STARTTLS (port 587)" },
  { value: "SSL", label: "SSL/TLS (port 465)" },
  { value: "NONE", label: "No encryption (port 25 — local network only)" },
];

export interface SmtpPreset {
  name: string;
  host: string;
  port: number;
  tls: string;
  hint: string;
}

export const SMTP_PRESETS: SmtpPreset[] = [
  {
    name: "Gmail",
    host: "smtp.gmail.com",
    port: 587,
    tls: "STARTTLS",
    hint: "Use a 16-character App Password, not your account password. Turn on 2-Step Verification first, then create one under Security → App passwords.",
  },
  { name: "Gmail (SSL)", host: "smtp.gmail.com", port: 465, tls: "SSL", hint: "App Password required. Same as above but SSL on connect." },
  {
    name: "Outlook / Office 365",
    host: "smtp-mail.outlook.com",
    port: 587,
    tls: "STARTTLS",
    hint: "For personal Outlook / Hotmail accounts. Work and school accounts use the Microsoft 365 preset.",
  },
  {
    name: "Microsoft 365",
    host: "smtp.office365.com",
    port: 587,
    tls: "STARTTLS",
    hint: "Tenant admin must enable SMTP AUTH for the mailbox (Exchange admin → mailbox properties).",
  },
  {
    name: "Zoho Mail",
    host: "smtp.zoho.in",
    port: 587,
    tls: "STARTTLS",
    hint: "This is the India-region server. Accounts in other regions use their own region's Zoho server.",
  },
  {
    name: "Yahoo Mail",
    host: "smtp.mail.yahoo.com",
    port: 587,
    tls: "STARTTLS",
    hint: "Generate an App Password from Yahoo Account → Security → Generate app password.",
  },
  { name: "Custom", host: "", port: 587, tls: "STARTTLS", hint: "Ask your hosting / email provider for SMTP server, port, and credentials." },
];

/** The form after a preset: host, port and TLS mode only. */
export function withPreset(f: SmtpForm, p: SmtpPreset): SmtpForm {
  return { ...f, host: p.host, port: String(p.port), tls_mode: p.tls };
}

export function smtpInput(f: SmtpForm, configured: boolean): Checked<SmtpConfig> {
  const port = /^\s*\d+\s*$/.test(f.port) ? Number(f.port) : null;
  if (f.host.trim() === "" || port === null || f.from_email.trim() === "") {
    return { error: "Host, port, and From-email are required" };
  }
  if (port < 1 || port > 65535) return { error: "Port must be between 1 and 65535" };
  if (!configured && (f.username.trim() === "" || f.password === "")) {
    return { error: "Username and password are required the first time" };
  }
  return {
    value: {
      host: f.host.trim(),
      port,
      username: f.username.trim(),
      password: f.password,
      from_email: f.from_email.trim(),
      from_name: orNull(f.from_name),
      tls_mode: f.tls_mode,
      verified: false,
    },
  };
}

export const TEST_MAIL_BODY =
  "Hi, this is a test email from Tamro to verify the SMTP configuration.\n\nIf you received this, your settings are working.";

// ---- e-invoice --------------------------------------------------------------------

export interface EInvoiceForm {
  base_url: string;
  endpoint_generate: string;
  endpoint_cancel: string;
  access_token: string;
  gstin: string;
  sandbox: boolean;
}

export const EINVOICE_BLANK: EInvoiceForm = {
  base_url: "",
  endpoint_generate: "",
  endpoint_cancel: "",
  access_token: "",
  gstin: "",
  sandbox: true,
};

export interface EInvoiceSave {
  base_url: string;
  endpoint_generate: string | null;
  endpoint_cancel: string | null;
  access_token: string;
  gstin: string;
  sandbox: boolean;
  verified: false;
}

export function einvoiceInput(f: EInvoiceForm, configured: boolean): Checked<EInvoiceSave> {
  const base = f.base_url.trim();
  const gstin = f.gstin.trim().toUpperCase();
  if (base === "" || gstin === "") return { error: "Base URL and GSTIN are required" };
  if (!configured && f.access_token.trim() === "") return { error: "Access token is required the first time" };
  if (gstin.length !== 15) return { error: "GSTIN must be exactly 15 characters" };
  if (!base.startsWith("https://")) return { error: "Base URL must start with https://" };
  return {
    value: {
      base_url: base,
      endpoint_generate: orNull(f.endpoint_generate),
      endpoint_cancel: orNull(f.endpoint_cancel),
      access_token: f.access_token.trim(),
      gstin,
      sandbox: f.sandbox,
      verified: false,
    },
  };
}
