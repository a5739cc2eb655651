// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { setTransport } from "../lib/bridge";
import { tableTransport } from "../test/fakeTransport";
import { RestoreRejectedNotice } from "./RestoreRejectedNotice";

const REJECTION = {
  reason: "The backup file is damaged or incomplete (cut short or changed since it was made) and cannot be restored",
  path: "/data/tamro.db.restore-rejected-20261214-183000",
  rejected_at: "2026-12-14T18:30:00.000Z",
};

afterEach(() => {
  cleanup();
  setTransport(null);
});

function shown(dismissible: boolean) {
  let recorded: typeof REJECTION | null = REJECTION;
  const transport = tableTransport({
    restore_rejection: () => recorded,
    dismiss_restore_rejection: () => {
      const had = recorded !== null;
      recorded = null;
      return had;
    },
  });
  setTransport(transport);
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <RestoreRejectedNotice dismissible={dismissible} />
    </QueryClientProvider>,
  );
  return transport;
}

describe("notice of a refused restore", () => {
  it("says why and where the file went; dismissing it takes it away", async () => {
    const transport = shown(true);
    const notice = await screen.findByRole("alert");
    expect(notice.textContent).toContain("was not restored");
    expect(notice.textContent).toContain(REJECTION.reason);
    expect(notice.textContent).toContain(REJECTION.path);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(transport.calls.map(([c]) => c)).toContain("dismiss_restore_rejection");
  });

  it("is only told where it cannot be dismissed, and is absent when nothing was refused", async () => {
    shown(false);
    await screen.findByRole("alert");
    expect(screen.queryByRole("button")).toBeNull();
    cleanup();
    setTransport(tableTransport({ restore_rejection: () => null }));
    render(
      <QueryClientProvider client={new QueryClient()}>
        <RestoreRejectedNotice dismissible />
      </QueryClientProvider>,
    );
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
