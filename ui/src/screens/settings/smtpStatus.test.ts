import { describe, expect, it } from "vitest";
import type { SmtpStatus } from "../../api/types";
import { SMTP_BLANK } from "./integrations";
import { fromStatus, smtpStatusRows } from "./smtpStatus";

const saved: SmtpStatus = {
  configured: true,
  verified: false,
  host: "smtp.gmail.com",
  port: 465,
  from_email: "store@example.in",
  from_name: "Apna Medical",
  username_masked: "st***@example.in",
  tls_mode: "SSL",
};

describe("saved e-mail settings", () => {
  it("fill the form's stored fields and never the secrets", () => {
    const typed = { ...SMTP_BLANK, username: "typed@example.in", password: "secret" };
    expect(fromStatus(typed, saved)).toEqual({
      ...typed,
      host: "smtp.gmail.com",
      port: "465",
      from_email: "store@example.in",
      from_name: "Apna Medical",
      tls_mode: "SSL",
    });
  });

  // A field the reply leaves empty, or a TLS mode the form does not offer, keeps what the form holds.
  it("keep the form's value where the saved one is missing or unknown", () => {
    const form = { ...SMTP_BLANK, host: "mail.example.com", from_name: "Typed" };
    const partial = { ...saved, host: null, port: null, from_name: null, tls_mode: "TLS1.0" };
    const filled = fromStatus(form, partial);
    expect([filled.host, filled.port, filled.from_name, filled.tls_mode]).toEqual(["mail.example.com", "587", "Typed", "STARTTLS"]);
  });

  it.each([
    [saved, ["smtp.gmail.com:465", "Apna Medical <store@example.in>", "st***@example.in", "SSL"]],
    [{ ...saved, from_name: null, username_masked: null, tls_mode: null }, ["smtp.gmail.com:465", "store@example.in", "—", "—"]],
    [{ ...saved, from_name: "", from_email: "" }, ["smtp.gmail.com:465", "—", "st***@example.in", "SSL"]],
  ])("status rows %#", (s, values) => {
    const rows = smtpStatusRows(s);
    expect(rows.map(([label]) => label)).toEqual(["Host", "From", "Username", "TLS mode"]);
    expect(rows.map(([, v]) => v)).toEqual(values);
  });
});
