// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { MemoryRouter } from "react-router";
import { setErrorNotifier, setTransport } from "../../lib/bridge";
import { tableTransport } from "../../test/fakeTransport";
import { ComposeEmailDialog, mailtoLink, type MailPrefill } from "./ComposeEmailDialog";

const toasts = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), toasts) }));

let transport: ReturnType<typeof tableTransport>;

function withSmtp(configured: boolean) {
  transport = tableTransport({
    smtp_status: () => ({ configured, verified: false, host: "smtp.example.in", port: 587, from_email: null }),
    smtp_send_email: ({ input }: { input: { to: string } }) => ({ recipient: input.to, subject: "x" }),
  });
  setTransport(transport);
}

beforeEach(() => {
  setErrorNotifier(() => {});
  toasts.error.mockReset();
  toasts.success.mockReset();
});

afterEach(() => {
  cleanup();
  setTransport(null);
});

function renderDialog(props: { open?: boolean; prefill?: MailPrefill; onClose?: () => void }) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const ui = (p: typeof props) => (
    <QueryClientProvider client={client}>
      <MemoryRouter>
        <ComposeEmailDialog
          open={p.open ?? true}
          prefill={p.prefill ?? { to: "a@b.in", subject: "Bill", body: "Hello" }}
          onClose={p.onClose ?? (() => {})}
        />
      </MemoryRouter>
    </QueryClientProvider>
  );
  const r = render(ui(props));
  return { rerender: (p: typeof props) => r.rerender(ui(p)) };
}

describe("mailtoLink", () => {
  it("percent-encodes each part", () => {
    expect(mailtoLink("a@b.in", "Bill & co", "Line 1\nTotal: INR 5")).toBe(
      "mailto:a%40b.in?subject=Bill%20%26%20co&body=Line%201%0ATotal%3A%20INR%205",
    );
  });
});

describe("ComposeEmailDialog", () => {
  it("shows the second prefill when opened again, not what was typed the first time", async () => {
    withSmtp(true);
    const view = renderDialog({ prefill: { to: "one@b.in", subject: "First", body: "1" } });
    fireEvent.change(screen.getByLabelText("Subject"), { target: { value: "typed" } });
    view.rerender({ open: false, prefill: { to: "one@b.in", subject: "First", body: "1" } });
    view.rerender({ open: true, prefill: { to: "two@b.in", subject: "Second", body: "2" } });
    expect((screen.getByLabelText("Subject") as HTMLInputElement).value).toBe("Second");
    expect((screen.getByLabelText("To") as HTMLInputElement).value).toBe("two@b.in");
  });

  it("refuses a Subject of spaces", async () => {
    withSmtp(true);
    renderDialog({});
    const send = await screen.findByRole("button", { name: "📤 Send" });
    await waitFor(() => expect((send as HTMLButtonElement).disabled).toBe(false));
    fireEvent.change(screen.getByLabelText("Subject"), { target: { value: "   " } });
    fireEvent.submit(send.closest("form")!);
    expect(toasts.error).toHaveBeenCalledWith("Subject is required");
    expect(transport.calls.filter(([c]) => c === "smtp_send_email")).toEqual([]);
  });

  it("sends trimmed To and Subject, the body as typed, and closes", async () => {
    withSmtp(true);
    const onClose = vi.fn();
    renderDialog({ onClose, prefill: { to: " a@b.in ", subject: " Bill ", body: " body " } });
    const send = await screen.findByRole("button", { name: "📤 Send" });
    await waitFor(() => expect((send as HTMLButtonElement).disabled).toBe(false));
    fireEvent.submit(send.closest("form")!);
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const sent = transport.calls.find(([c]) => c === "smtp_send_email");
    expect(sent?.[1]).toEqual({ input: { to: "a@b.in", subject: "Bill", body: " body ", html: false } });
    expect(toasts.success).toHaveBeenCalledWith("Email sent", { description: "To: a@b.in" });
  });

  it("without SMTP settings, Send is disabled with its hint and the note leads to the settings", async () => {
    withSmtp(false);
    renderDialog({});
    await screen.findByText("SMTP is not configured.");
    const send = screen.getByRole("button", { name: "📤 Send" }) as HTMLButtonElement;
    expect(send.disabled).toBe(true);
    expect(send.title).toBe("Configure SMTP first");
    // The note is Send's description, where the keyboard and a screen reader reach it.
    expect(document.getElementById(send.getAttribute("aria-describedby") ?? "")?.textContent).toMatch(/^SMTP is not configured\. Configure it in/);
    expect(screen.getByText("Settings → Email (SMTP)").getAttribute("href")).toBe("/settings/smtp");
  });

  it("opening reads the mail settings and sends nothing else until Send", async () => {
    withSmtp(true);
    renderDialog({});
    const send = await screen.findByRole("button", { name: "📤 Send" });
    await waitFor(() => expect((send as HTMLButtonElement).disabled).toBe(false));
    expect(send.getAttribute("aria-describedby")).toBeNull();
    expect(transport.calls.map(([c]) => c)).toEqual(["smtp_status"]);
  });
});
