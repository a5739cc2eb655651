import { describe, expect, it } from "vitest";
import {
  bodyParams,
  EINVOICE_BLANK,
  einvoiceInput,
  einvoiceSchema,
  SMTP_BLANK,
  SMTP_PRESETS,
  smtpInput,
  smtpSchema,
  statusBadge,
  templateInput,
  WHATSAPP_BLANK,
  whatsappInput,
  whatsappSchema,
  withPreset,
} from "./integrations";

describe("WhatsApp", () => {
  it.each([
    ["a| |b|", ["a", "b"]],
    ["", []],
    [" Ravi | 250.00 ", ["Ravi", "250.00"]],
    ["|||", []],
  ])("body parameters %j → %j", (text, params) => {
    expect(bodyParams(text)).toEqual(params);
  });

  it("needs token and ID only the first time, and sends blanks as the backend expects", () => {
    expect(whatsappInput({ ...WHATSAPP_BLANK, access_token: "t" }, false)).toEqual({
      error: "Access token and phone-number ID are required the first time",
    });
    expect(whatsappInput({ ...WHATSAPP_BLANK, sender_label: "  " }, true)).toEqual({
      value: { access_token: "", phone_number_id: "", waba_id: null, sender_label: null, verified: false },
    });
    expect(
      whatsappInput({ access_token: " tok ", phone_number_id: " 123 ", waba_id: "", sender_label: " Shop " }, false),
    ).toEqual({ value: { access_token: "tok", phone_number_id: "123", waba_id: null, sender_label: "Shop", verified: false } });
  });

  it.each([
    ["not a number!", false],
    ["12a4", true],
    [" 123 456 ", true],
  ])("refuses phone-number ID %j at its field (configured %s)", (id, configured) => {
    const r = whatsappSchema(configured).safeParse({ ...WHATSAPP_BLANK, access_token: "tok", phone_number_id: id });
    expect(r.success).toBe(false);
    expect(r.error?.issues[0]).toMatchObject({
      path: ["phone_number_id"],
      message: "Phone-number ID must be digits only, as Meta shows it",
    });
  });

  it("checks the test message", () => {
    const f = { to_phone: " ", template_name: "hello_world", language: "", body_params: "a| |b|" };
    expect(templateInput(f)).toEqual({ error: "Recipient phone and template name are required" });
    expect(templateInput({ ...f, to_phone: "9876543210" })).toEqual({
      value: { to_phone: "9876543210", template_name: "hello_world", language: null, body_params: ["a", "b"] },
    });
  });

  it.each([
    [undefined, "Not configured"],
    [{ configured: false, verified: false }, "Not configured"],
    [{ configured: true, verified: false }, "Configured · not tested"],
    [{ configured: true, verified: true }, "Verified"],
  ])("status %j reads %s", (s, text) => {
    expect(statusBadge(s)[0]).toBe(text);
  });
});

describe("SMTP", () => {
  const typed = { ...SMTP_BLANK, username: "shop@example.in", password: " pw ", from_email: "shop@example.in", from_name: "" };

  it("a preset fills host, port and TLS only", () => {
    const f = withPreset({ ...typed, port: "25", tls_mode: "NONE" }, SMTP_PRESETS[1]);
    expect(f).toEqual({ ...typed, host: SMTP_PRESETS[1].host, port: "465", tls_mode: "SSL" });
  });

  it.each([
    [{ host: " " }, true, "Host, port, and From-email are required"],
    [{ host: "h", port: "" }, true, "Host, port, and From-email are required"],
    [{ host: "h", from_email: "" }, true, "Host, port, and From-email are required"],
    [{ host: "h", port: "70000" }, true, "Port must be between 1 and 65535"],
    [{ host: "h", from_email: "shop-at-example" }, true, "From-email must be an e-mail address such as shop@example.com"],
    [{ host: "h", from_email: "shop@ex ample.in" }, false, "From-email must be an e-mail address such as shop@example.com"],
    [{ host: "h", from_email: "a@b@c" }, true, "From-email must be an e-mail address such as shop@example.com"],
    [{ host: "h", password: "" }, false, "Username and password are required the first time"],
  ])("%j (configured %s) gives %j", (change, configured, error) => {
    expect(smtpInput({ ...typed, ...change }, configured)).toEqual({ error });
  });

  it("sends the password as typed and blanks on a re-save", () => {
    expect(smtpInput({ ...typed, host: " mail.local ", port: "2525" }, false)).toEqual({
      value: {
        host: "mail.local", port: 2525, username: "shop@example.in", password: " pw ", from_email: "shop@example.in",
        from_name: null, tls_mode: "STARTTLS", verified: false,
      },
    });
    const resave = smtpInput({ ...typed, host: "h", username: "", password: "" }, true);
    expect(resave).toMatchObject({ value: { username: "", password: "" } });
  });
});

describe("a refused save names its field", () => {
  it.each([
    [smtpSchema(false), { ...SMTP_BLANK, host: "h", from_email: "" }, "from_email"],
    [smtpSchema(false), { ...SMTP_BLANK, host: "h", from_email: "a@b.in", password: "p" }, "username"],
    [whatsappSchema(false), { ...WHATSAPP_BLANK, access_token: "t" }, "phone_number_id"],
    [einvoiceSchema(true), { ...EINVOICE_BLANK, base_url: "http://x", gstin: "27ABCDE1234F1Z5" }, "base_url"],
    [einvoiceSchema(true), { ...EINVOICE_BLANK, base_url: "https://x", gstin: "27AB" }, "gstin"],
  ] as const)("%#: %s", (schema, form, field) => {
    const r = (schema as { safeParse: (f: unknown) => { error?: { issues: { path: PropertyKey[] }[] } } }).safeParse(form);
    expect(r.error?.issues.map((i) => i.path.join("."))).toEqual([field]);
  });
});

describe("e-invoice", () => {
  const f = { ...EINVOICE_BLANK, base_url: "https://gsp.test/api", gstin: "27abcde1234f1z5", access_token: "t" };

  it.each([
    [{ base_url: " " }, false, "Base URL and GSTIN are required"],
    [{ access_token: "" }, false, "Access token is required the first time"],
    [{ gstin: "27ABCDE1234F1Z" }, true, "GSTIN must be exactly 15 characters"],
    [{ base_url: "http://gsp.test" }, true, "Base URL must start with https://"],
  ])("%j (configured %s) gives %j", (change, configured, error) => {
    expect(einvoiceInput({ ...f, ...change }, configured)).toEqual({ error });
  });

  it("upper-cases the GSTIN and sends blank suffixes as null", () => {
    expect(einvoiceInput({ ...f, endpoint_cancel: " Irn/Cancel " }, false)).toEqual({
      value: {
        base_url: "https://gsp.test/api", endpoint_generate: null, endpoint_cancel: "Irn/Cancel", access_token: "t",
        gstin: "27ABCDE1234F1Z5", sandbox: true, verified: false,
      },
    });
  });
});
