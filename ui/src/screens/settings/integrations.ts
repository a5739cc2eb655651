// The integration settings' schemas and the records they send. A secret
// left blank on a later save keeps the stored one (the backend's rule), so
// it is required only the first time; each schema refuses with the first
// rule broken, on the field it names.

import type { SmtpConfig, TemplateMessageInput, WhatsAppConfig } from "../../api/types";
import { z } from "../../lib/zod";
import { checkWith, type Checked } from "./formCheck";

export type { Checked } from "./formCheck";

/** Text blank after trimming → null, else the trimmed text. */
const orNull = (text: string): string | null => (text.trim() === "" ? null : text.trim());
const blank = (text: string) => text.trim() === "";

/** "name@domain": one @ with text either side, no blank, comma or angle bracket (the backend's rule). */
export const looksLikeEmail = (text: string): boolean => /^[^@\s<>,;]+@[^@\s<>,;]+$/.test(text);

/** The status badge of a messaging integration. */
export function statusBadge(s: { configured: boolean; verified: boolean } | undefined): [string, "emerald" | "amber" | "neutral"] {
  if (s?.verified) return ["Verified", "emerald"];
  if (s?.configured) return ["Configured · not tested", "amber"];
  return ["Not configured", "neutral"];
}

// ---- WhatsApp ------------------------------------------------------------------

export interface WhatsAppForm {
  access_token: string;
  phone_number_id: string;
  waba_id: string;
  sender_label: string;
}

export const WHATSAPP_BLANK: WhatsAppForm = { access_token: "", phone_number_id: "", waba_id: "", sender_label: "" };

export const whatsappSchema = (configured: boolean) =>
  z
    .object({ access_token: z.string(), phone_number_id: z.string(), waba_id: z.string(), sender_label: z.string() })
    .superRefine((f, ctx) => {
      const missing =
        configured ? null : blank(f.access_token) ? "access_token" : blank(f.phone_number_id) ? "phone_number_id" : null;
      if (missing) {
        ctx.addIssue({ code: "custom", path: [missing], message: "Access token and phone-number ID are required the first time" });
      } else if (!/^\d*$/.test(f.phone_number_id.trim())) {
        ctx.addIssue({ code: "custom", path: ["phone_number_id"], message: "Phone-number ID must be digits only, as Meta shows it" });
      }
    })
    .transform(
      (f): WhatsAppConfig => ({
        access_token: f.access_token.trim(),
        phone_number_id: f.phone_number_id.trim(),
        waba_id: orNull(f.waba_id),
        sender_label: orNull(f.sender_label),
        verified: false,
      }),
    );

export const whatsappInput = (f: WhatsAppForm, configured: boolean): Checked<WhatsAppConfig> =>
  checkWith(whatsappSchema(configured), f);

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

export const TEST_MESSAGE_DEFAULTS: TestMessageForm = {
  to_phone: "",
  template_name: "hello_world",
  language: "en_US",
  body_params: "",
};

export const templateSchema = z
  .object({ to_phone: z.string(), template_name: z.string(), language: z.string(), body_params: z.string() })
  .superRefine((f, ctx) => {
    const missing = blank(f.to_phone) ? "to_phone" : blank(f.template_name) ? "template_name" : null;
    if (missing) ctx.addIssue({ code: "custom", path: [missing], message: "Recipient phone and template name are required" });
  })
  .transform(
    (f): TemplateMessageInput => ({
      to_phone: f.to_phone,
      template_name: f.template_name,
      language: f.language === "" ? (null as unknown as string) : f.language,
      body_params: bodyParams(f.body_params),
    }),
  );

export const templateInput = (f: TestMessageForm): Checked<TemplateMessageInput> => checkWith(templateSchema, f);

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

const wholeNumber = (text: string): number | null => (/^\s*\d+\s*$/.test(text) ? Number(text) : null);

export const smtpSchema = (configured: boolean) =>
  z
    .object({
      host: z.string(),
      port: z.string(),
      username: z.string(),
      password: z.string(),
      from_email: z.string(),
      from_name: z.string(),
      tls_mode: z.string(),
    })
    .superRefine((f, ctx) => {
      const port = wholeNumber(f.port);
      const missing = blank(f.host) ? "host" : port === null ? "port" : blank(f.from_email) ? "from_email" : null;
      if (missing) {
        ctx.addIssue({ code: "custom", path: [missing], message: "Host, port, and From-email are required" });
      } else if (port! < 1 || port! > 65535) {
        ctx.addIssue({ code: "custom", path: ["port"], message: "Port must be between 1 and 65535" });
      } else if (!looksLikeEmail(f.from_email.trim())) {
        ctx.addIssue({ code: "custom", path: ["from_email"], message: "From-email must be an e-mail address such as shop@example.com" });
      } else if (!configured && (blank(f.username) || f.password === "")) {
        ctx.addIssue({
          code: "custom",
          path: [blank(f.username) ? "username" : "password"],
          message: "Username and password are required the first time",
        });
      }
    })
    .transform(
      (f): SmtpConfig => ({
        host: f.host.trim(),
        port: wholeNumber(f.port)!,
        username: f.username.trim(),
        password: f.password,
        from_email: f.from_email.trim(),
        from_name: orNull(f.from_name),
        tls_mode: f.tls_mode,
        verified: false,
      }),
    );

export const smtpInput = (f: SmtpForm, configured: boolean): Checked<SmtpConfig> => checkWith(smtpSchema(configured), f);

export interface TestMailForm {
  to: string;
  subject: string;
  body: string;
}

export const testMailSchema = z
  .object({
    to: z.string().trim().min(1, "Recipient email is required"),
    subject: z.string().trim(),
    body: z.string(),
  })
  .transform((f) => ({ ...f, html: false }));

export const TEST_MAIL_BODY =
  "Hi, this is a test email from Tamro to verify the SMTP configuration.\n\nIf you received this, your settings are working.";

export const TEST_MAIL_DEFAULTS: TestMailForm = { to: "", subject: "Test email from Tamro", body: TEST_MAIL_BODY };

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

export const einvoiceSchema = (configured: boolean) =>
  z
    .object({
      base_url: z.string(),
      endpoint_generate: z.string(),
      endpoint_cancel: z.string(),
      access_token: z.string(),
      gstin: z.string(),
      sandbox: z.boolean(),
    })
    .superRefine((f, ctx) => {
      const fail = (path: keyof EInvoiceForm, message: string) => ctx.addIssue({ code: "custom", path: [path], message });
      const base = f.base_url.trim();
      const gstin = f.gstin.trim();
      if (base === "" || gstin === "") fail(base === "" ? "base_url" : "gstin", "Base URL and GSTIN are required");
      else if (!configured && blank(f.access_token)) fail("access_token", "Access token is required the first time");
      else if (gstin.length !== 15) fail("gstin", "GSTIN must be exactly 15 characters");
      else if (!base.startsWith("https://")) fail("base_url", "Base URL must start with https://");
    })
    .transform(
      (f): EInvoiceSave => ({
        base_url: f.base_url.trim(),
        endpoint_generate: orNull(f.endpoint_generate),
        endpoint_cancel: orNull(f.endpoint_cancel),
        access_token: f.access_token.trim(),
        gstin: f.gstin.trim().toUpperCase(),
        sandbox: f.sandbox,
        verified: false,
      }),
    );

export const einvoiceInput = (f: EInvoiceForm, configured: boolean): Checked<EInvoiceSave> =>
  checkWith(einvoiceSchema(configured), f);
