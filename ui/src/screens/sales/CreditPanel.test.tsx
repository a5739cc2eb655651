// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { MemoryRouter } from "react-router";
import type { Customer } from "../../api/types";
import { setErrorNotifier, setTransport } from "../../lib/bridge";
import { Dec } from "../../lib/decimal";
import { tableTransport } from "../../test/fakeTransport";
import { CreditPanel } from "./BillingScreen";

beforeEach(() => {
  setErrorNotifier(() => {});
  setTransport(tableTransport({}));
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

const customer = (limit: string | null) => ({ id: "c510", name: "Customer 510", credit_limit: limit }) as Customer;

function panel(limit: string | null, outstanding: string | null | "loading", due: string) {
  render(
    <QueryClientProvider client={new QueryClient()}>
      <MemoryRouter>
        <CreditPanel
          customer={customer(limit)}
          outstanding={outstanding === null || outstanding === "loading" ? outstanding : new Dec(outstanding)}
          due={new Dec(due)}
        />
      </MemoryRouter>
    </QueryClientProvider>,
  );
  const el = screen.getByTestId("credit-panel");
  return { state: el.getAttribute("data-state"), text: el.textContent ?? "" };
}

describe("the credit panel", () => {
  it.each([
    // limit, outstanding, this bill's credit due, frame, texts shown
    ["10000", "7000", "1500", "near", ["Outstanding ₹7,000.00", "Limit ₹10,000.00", "Available credit: ₹3,000.00"]],
    ["10000", "7000", "3500", "over", ["⚠ Will exceed limit by ₹500.00"]],
    ["10000", "7000", "500", "ok", ["Available credit: ₹3,000.00"]],
    ["10000", "-250", "0", "ok", ["Advance ₹250.00"]],
    ["0", "0", "99999", "ok", ["Settled · ₹0", "No credit limit set"]],
    ["10000", null, "3500", "ok", ["Outstanding not available", "Limit ₹10,000.00"]],
  ] as const)("limit %s, outstanding %s, due %s: %s", (limit, outstanding, due, state, texts) => {
    const p = panel(limit, outstanding, due);
    expect(p.state).toBe(state);
    for (const t of texts) expect(p.text).toContain(t);
    if (state !== "over") expect(p.text).not.toContain("Will exceed");
  });
});
