// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useState } from "react";
import { setErrorNotifier, setTransport } from "../../lib/bridge";
import { tableTransport } from "../../test/fakeTransport";
import type { Customer } from "../../api/types";
import { PartyPicker } from "./PartyPicker";

// 600 customers: more than any one list call returns.
const CUSTOMERS = Array.from({ length: 600 }, (_, i) => ({
  id: `c${i + 1}`,
  name: `Customer ${String(i + 1).padStart(3, "0")}`,
  phone: i % 2 ? `98${String(i).padStart(8, "0")}` : null,
  credit_limit: "10000",
  state_code: "29",
})) as unknown as Customer[];

let transport: ReturnType<typeof tableTransport>;
let chosen: Customer | null;

beforeEach(() => {
  setErrorNotifier(() => {});
  chosen = null;
  transport = tableTransport({
    list_customers: ({ query }: { query: { q: string | null; limit: number } }) =>
      CUSTOMERS.filter((c) => !query.q || c.name.includes(query.q) || (c.phone ?? "").includes(query.q)).slice(0, query.limit),
  });
  setTransport(transport);
});

afterEach(() => {
  cleanup();
  setTransport(null);
});

function Harness() {
  const [value, setValue] = useState<Customer | null>(null);
  return (
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <PartyPicker
        kind="customer"
        id="customer"
        label="Customer"
        placeholder="— Walk-in / cash —"
        value={value}
        onChange={(c) => {
          chosen = c;
          setValue(c);
        }}
      />
    </QueryClientProvider>
  );
}

const input = () => screen.getByRole("combobox", { name: "Customer" }) as HTMLInputElement;

describe("PartyPicker", () => {
  it("finds a customer beyond the first page by typing and hands over the whole record", async () => {
    render(<Harness />);
    fireEvent.focus(input());
    fireEvent.change(input(), { target: { value: "510" } });
    // Enter before the reply arrives chooses from the reply.
    expect(fireEvent.keyDown(input(), { key: "Enter" })).toBe(false);
    // The record is handed over before the field is drawn again: wait for each.
    await waitFor(() => expect(chosen?.id).toBe("c510"));
    expect(chosen).toMatchObject({ credit_limit: "10000", state_code: "29" });
    await waitFor(() => expect(input().value).toBe("Customer 510 · 9800000509"));
    expect(transport.calls.at(-1)?.[1]).toEqual({ query: { q: "510", limit: 20 } });
  });

  it("Escape and leaving put the chosen party back; × goes back to none", async () => {
    render(<Harness />);
    fireEvent.focus(input());
    fireEvent.change(input(), { target: { value: "Customer 002" } });
    await waitFor(() => expect(screen.getAllByRole("option")).toHaveLength(1));
    fireEvent.keyDown(input(), { key: "Enter" });
    expect(input().value).toBe("Customer 002 · 9800000001");
    fireEvent.focus(input());
    fireEvent.change(input(), { target: { value: "zz" } });
    fireEvent.blur(input());
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(input().value).toBe("Customer 002 · 9800000001");
    fireEvent.click(screen.getByRole("button", { name: "Clear customer" }));
    expect(chosen).toBeNull();
    expect(input().value).toBe("");
  });
});
