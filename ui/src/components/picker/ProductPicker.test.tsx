// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useState } from "react";
import { setErrorNotifier, setTransport } from "../../lib/bridge";
import { tableTransport } from "../../test/fakeTransport";
import type { Product } from "../../api/types";
import { ProductPicker, showStock, type PickedProduct } from "./ProductPicker";

const make = (id: string, name: string, extra: Partial<Product> = {}) =>
  ({ id, name, generic_name: null, manufacturer: "Acme", hsn_code: "3004", gst_rate: "12", pack_label: null, base_unit: "tab", rack_code: null, rack_label: null, ...extra }) as Product;

const CATALOGUE = [
  make("p1", "Azee 500 Tablet", { generic_name: "Azithromycin", rack_code: "A1", rack_label: "Front shelf" }),
  make("p2", "Azithral 250", { pack_label: "strip of 6" }),
  make("p3", "Azoran 50"),
];

let transport: ReturnType<typeof tableTransport>;

beforeEach(() => {
  setErrorNotifier(() => {});
  transport = tableTransport({
    list_products: ({ query }: { query: { q: string } }) =>
      CATALOGUE.filter((p) => p.name.toLowerCase().includes(query.q.toLowerCase())),
  });
  setTransport(transport);
});

afterEach(() => {
  cleanup();
  setTransport(null);
});

function Harness({ initial = null as PickedProduct | null, onSelect = vi.fn() }) {
  const [value, setValue] = useState<PickedProduct | null>(initial);
  return (
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <ProductPicker
        value={value}
        onSelect={(p) => {
          onSelect(p);
          setValue({ id: p.id, name: p.name });
        }}
      />
      <button type="button" onClick={() => setValue({ id: "p9", name: "Loaded from order" })}>
        load
      </button>
      <input aria-label="elsewhere" />
    </QueryClientProvider>
  );
}

const input = () => screen.getByRole("combobox", { name: "Product" }) as HTMLInputElement;
const options = () => screen.queryAllByRole("option");
const highlighted = () => options().findIndex((o) => o.getAttribute("aria-selected") === "true");

/** Types the text and waits for the list to show the results for it. */
async function typeText(text: string) {
  fireEvent.focus(input());
  fireEvent.change(input(), { target: { value: text } });
  await waitFor(() => expect(screen.getByRole("listbox").getAttribute("aria-busy")).toBe("false"));
}

describe("ProductPicker", () => {
  it("asks for at most 12 active products matching the text", async () => {
    render(<Harness />);
    await typeText("az");
    await waitFor(() =>
      expect(transport.calls.map(([, args]) => args)).toContainEqual({
        query: { q: "az", only_active: true, only_with_stock: false, limit: 12 },
      }),
    );
    expect(options()).toHaveLength(3);
    expect(screen.getByText("📍 A1").getAttribute("title")).toBe("Rack: Front shelf");
    expect(screen.getByText("Azithromycin ·", { exact: false })).toBeTruthy();
    expect(screen.getByText("strip of 6")).toBeTruthy();
  });

  it("ArrowDown five times stops at the last entry; ArrowUp stops at the first", async () => {
    render(<Harness />);
    await typeText("az");
    for (let i = 0; i < 5; i++) fireEvent.keyDown(input(), { key: "ArrowDown" });
    expect(highlighted()).toBe(2);
    for (let i = 0; i < 5; i++) fireEvent.keyDown(input(), { key: "ArrowUp" });
    expect(highlighted()).toBe(0);
  });

  it("Enter chooses the highlighted entry and puts its name in the field", async () => {
    const onSelect = vi.fn();
    render(<Harness onSelect={onSelect} />);
    await typeText("az");
    fireEvent.keyDown(input(), { key: "ArrowDown" });
    const enter = fireEvent.keyDown(input(), { key: "Enter" });
    expect(enter).toBe(false); // default action suppressed
    expect(onSelect).toHaveBeenCalledWith(CATALOGUE[1]);
    expect(input().value).toBe("Azithral 250");
    expect(options()).toHaveLength(0);
  });

  it("Enter with no results is passed on", async () => {
    render(<Harness />);
    fireEvent.focus(input());
    fireEvent.change(input(), { target: { value: "zzz" } });
    await waitFor(() => expect(transport.calls.some(([, a]) => (a as { query: { q: string } }).query.q === "zzz")).toBe(true));
    await waitFor(() => expect(options()).toHaveLength(0));
    expect(fireEvent.keyDown(input(), { key: "Enter" })).toBe(true);
  });

  it("Enter before the results for the latest text arrive chooses from those results", async () => {
    const onSelect = vi.fn();
    render(<Harness onSelect={onSelect} />);
    await typeText("az");
    fireEvent.change(input(), { target: { value: "azo" } });
    expect(fireEvent.keyDown(input(), { key: "Enter" })).toBe(false);
    await waitFor(() => expect(onSelect).toHaveBeenCalledWith(CATALOGUE[2]));
    expect(input().value).toBe("Azoran 50");
  });

  it("a click chooses even though the field's focus loss starts the close", async () => {
    const onSelect = vi.fn();
    render(<Harness onSelect={onSelect} />);
    await typeText("azo");
    const option = screen.getByRole("option", { name: /Azoran 50/ });
    expect(fireEvent.mouseDown(option)).toBe(false);
    fireEvent.blur(input());
    fireEvent.click(option);
    expect(onSelect).toHaveBeenCalledWith(CATALOGUE[2]);
    expect(input().value).toBe("Azoran 50");
  });

  it("typing over the chosen product and leaving puts the chosen name back", async () => {
    render(<Harness initial={{ id: "p1", name: "Azee 500 Tablet" }} />);
    expect(input().value).toBe("Azee 500 Tablet");
    fireEvent.focus(input());
    fireEvent.change(input(), { target: { value: "something else" } });
    fireEvent.blur(input());
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(input().value).toBe("Azee 500 Tablet");
  });

  it("with nothing chosen, leaving empties the typed text", async () => {
    render(<Harness />);
    fireEvent.focus(input());
    fireEvent.change(input(), { target: { value: "half typed" } });
    fireEvent.blur(input());
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(input().value).toBe("");
  });

  it("shows a product set from outside", async () => {
    render(<Harness initial={{ id: "p1", name: "Azee 500 Tablet" }} />);
    fireEvent.click(screen.getByText("load"));
    expect(input().value).toBe("Loaded from order");
  });

  it("leaves Enter to itself in the shell's Enter navigation", () => {
    render(<Harness />);
    expect(input().getAttribute("data-compact-enter")).toBe("ignore");
    expect(input().placeholder).toBe("Search product…");
  });
});

describe("showStock", () => {
  it("counts whole packs and loose units, and says when there is none", () => {
    const cases: [stock: number, conv: number, pack: string | null, shown: string][] = [
      [125, 10, "strip", "12 strip 5 tab"],
      [120, 10, "strip", "12 strip"],
      [7, 10, "strip", "7 tab"],
      [7, 1, null, "7 tab"],
      [30, 10, null, "30 tab"], // no pack unit: counted in tablets
      [0, 10, "strip", "No stock"],
      [-3, 10, "strip", "No stock"],
    ];
    for (const [stock_base, conv_pack_to_base, pack_unit, shown] of cases)
      expect(showStock({ stock_base, conv_pack_to_base, pack_unit, base_unit: "tab" }), `${stock_base}/${conv_pack_to_base}`).toBe(shown);
  });
});
