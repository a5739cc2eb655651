import { describe, expect, it } from "vitest";
import { countNoun, eligibleJobs, emailConfirmation, runOutcome, runSequential, whatsAppConfirmation, type SendProgress } from "./BulkSend";

describe("bulk confirmations", () => {
  it("asks about the reachable and names the skipped, one-nouns singular", () => {
    expect(emailConfirmation(1, 2, "customers")).toBe(
      "Send email to 1 customer?\n\n2 customers without an email will be skipped.\n\nSends are sequential — this dialog stays open until all are sent.",
    );
    expect(emailConfirmation(3, 0, "suppliers")).toBe("Send email to 3 suppliers?\n\nSends are sequential — this dialog stays open until all are sent.");
    expect(emailConfirmation(2, 1, "suppliers")).toContain("\n\n1 supplier without an email will be skipped.");
  });

  it.each([
    ["customers", 1, "customer"],
    ["customers", 2, "customers"],
    ["customers", 0, "customers"],
    ["address", 1, "address"],
    ["staff", 1, "staff"],
  ])("counts %s %i as %s", (noun, n, out) => {
    expect(countNoun(noun, n)).toBe(out);
  });

  it("keeps the WhatsApp noun whole and names the template", () => {
    const text = whatsAppConfirmation("dues_reminder", 1, 2, "customers");
    expect(text.split("\n")).toEqual([
      'Send WhatsApp template "dues_reminder" to 1 customers?',
      "",
      "2 entries without a phone will be skipped.",
      "",
      "The template MUST be pre-approved in Meta Business Manager. Cost: ~₹0.30–0.80 per message (Meta's conversation pricing).",
    ]);
  });

  it("skips blank and white-space addresses, keeping row order", () => {
    const jobs = [{ to: "" }, { to: " a@x.in " }, { to: "   " }, { to: "b@x.in" }];
    expect(eligibleJobs(jobs, (j) => j.to)).toEqual({ eligible: [{ to: " a@x.in " }, { to: "b@x.in" }], skipped: 2 });
  });
});

describe("a bulk run", () => {
  it("sends one at a time, goes on after a failure and lists it", async () => {
    const log: string[] = [];
    let running = 0;
    const seen: SendProgress[] = [];
    const end = await runSequential(
      ["Ravi", "Meena", "Asha"],
      (j) => j,
      async (j) => {
        running++;
        expect(running).toBe(1);
        await new Promise((r) => setTimeout(r, 1));
        log.push(j);
        running--;
        if (j === "Meena") throw { kind: "external", message: "mailbox unavailable" };
      },
      (p) => seen.push(p),
    );
    expect(log).toEqual(["Ravi", "Meena", "Asha"]);
    expect(end).toEqual({ done: 3, total: 3, ok: 2, failed: 1, current: null, failures: ["Meena: mailbox unavailable"] });
    expect(seen.map((p) => [p.done, p.current])).toEqual([[0, "Ravi"], [1, "Meena"], [2, "Asha"], [3, null]]);
  });

  it.each([
    [{ ok: 1, failed: 0 }, "email", { ok: true, title: "Sent 1 email" }],
    [{ ok: 3, failed: 0 }, "email", { ok: true, title: "Sent 3 emails" }],
    [{ ok: 2, failed: 0 }, "WhatsApp message", { ok: true, title: "Sent 2 WhatsApp messages" }],
    [{ ok: 2, failed: 1 }, "email", { ok: false, title: "Sent 2 · failed 1", description: "Review the dialog for failure details." }],
  ] as const)("ends %o of %s", (counts, thing, out) => {
    const p = { done: 0, total: 0, current: null, failures: [], ...counts };
    expect(runOutcome(p, thing)).toEqual(out);
  });
});
