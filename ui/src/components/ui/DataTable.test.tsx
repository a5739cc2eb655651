// @vitest-environment jsdom
import { afterEach, describe, expect, it, onTestFinished } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { DataTable, type DataColumn } from "./DataTable";

afterEach(cleanup);

interface Row {
  name: string;
  qty: number;
}

const rows: Row[] = [
  { name: "Crocin", qty: 5 },
  { name: "Azee", qty: 20 },
  { name: "Benadryl", qty: 1 },
];
const columns: DataColumn<Row>[] = [
  { id: "name", header: "Name" },
  { id: "qty", header: "Qty" },
  { id: "note", header: "Note", sortable: false, cell: () => "-" },
];

function names() {
  return screen
    .getAllByRole("row")
    .slice(1)
    .map((r) => within(r).getAllByRole("cell")[0].textContent);
}

describe("DataTable", () => {
  it("sorts a text column ascending first, then descending, then as given", () => {
    render(<DataTable data={rows} columns={columns} />);
    const header = screen.getByText("Name");
    fireEvent.click(header);
    expect(names()).toEqual(["Azee", "Benadryl", "Crocin"]);
    expect(screen.getByText("▲")).toBeTruthy();
    fireEvent.click(header);
    expect(names()).toEqual(["Crocin", "Benadryl", "Azee"]);
    expect(screen.getByText("▼")).toBeTruthy();
    fireEvent.click(header);
    expect(names()).toEqual(["Crocin", "Azee", "Benadryl"]);
  });

  it("makes each sortable header a button whose header says the order; the others are plain text", () => {
    render(<DataTable data={rows} columns={[...columns, { id: "blank", header: "", cell: () => "" }]} />);
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Name", "Qty"]);
    const nameHeader = screen.getByRole("columnheader", { name: "Name" });
    expect(nameHeader.getAttribute("aria-sort")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Name" }));
    expect(nameHeader.getAttribute("aria-sort")).toBe("ascending");
    fireEvent.click(screen.getByRole("button", { name: /Name/ }));
    expect(nameHeader.getAttribute("aria-sort")).toBe("descending");
    expect(screen.getByRole("columnheader", { name: "Qty" }).getAttribute("aria-sort")).toBeNull();
  });

  it("sorts a number column descending first", () => {
    render(<DataTable data={rows} columns={columns} />);
    fireEvent.click(screen.getByText("Qty"));
    expect(names()).toEqual(["Azee", "Crocin", "Benadryl"]);
  });

  it("leaves a column marked not sortable alone", () => {
    render(<DataTable data={rows} columns={columns} />);
    fireEvent.click(screen.getByText("Note"));
    expect(names()).toEqual(["Crocin", "Azee", "Benadryl"]);
  });

  it("shows only Loading… while loading, whatever rows it was given", () => {
    render(<DataTable data={rows} columns={columns} isLoading />);
    expect(screen.getAllByRole("row")).toHaveLength(2);
    expect(screen.getByText("Loading…")).toBeTruthy();
  });

  it("shows No rows, or the screen's empty content", () => {
    const { rerender } = render(<DataTable data={[]} columns={columns} />);
    expect(screen.getByText("No rows")).toBeTruthy();
    rerender(<DataTable data={[]} columns={columns} emptyState="Nothing scanned yet" />);
    expect(screen.getByText("Nothing scanned yet")).toBeTruthy();
  });

  it("passes the clicked row's record", () => {
    const clicked: Row[] = [];
    render(<DataTable data={rows} columns={columns} onRowClick={(r) => clicked.push(r)} />);
    fireEvent.click(screen.getByText("Azee"));
    expect(clicked).toEqual([rows[1]]);
  });
});

describe("DataTable load states and size", () => {
  it("shows the load failure instead of rows, loading or the empty state", () => {
    render(<DataTable data={rows} columns={columns} isError isLoading emptyState="Nothing" footer={<tr><td>T</td></tr>} />);
    expect(screen.getByText("Could not load this report")).toBeTruthy();
    expect(screen.queryByText("Crocin")).toBeNull();
    expect(screen.queryByText("Loading…")).toBeNull();
    expect(screen.queryByText("T")).toBeNull();
  });

  it("draws the footer under the rows, and not under an empty body", () => {
    const { rerender } = render(<DataTable data={rows} columns={columns} footer={<tr><td>Total 26</td></tr>} />);
    expect(screen.getByText("Total 26").closest("tfoot")).toBeTruthy();
    rerender(<DataTable data={[]} columns={columns} footer={<tr><td>Total 26</td></tr>} />);
    expect(screen.queryByText("Total 26")).toBeNull();
  });

  it("draws only a window of a long list, in the sorted order", () => {
    // jsdom lays nothing out: give the scrolling frame a window's height.
    const height = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
    Object.defineProperty(Element.prototype, "clientHeight", { configurable: true, get: () => 740 });
    onTestFinished(() => void Object.defineProperty(Element.prototype, "clientHeight", height));
    const many = Array.from({ length: 8300 }, (_, i) => ({ name: `P${String(i).padStart(5, "0")}`, qty: i }));
    render(<DataTable data={many} columns={columns} initialSort={[{ id: "qty", desc: true }]} />);
    const drawn = names().filter((n) => n !== null && n !== undefined && n !== "");
    expect(drawn.length).toBeGreaterThan(5);
    expect(drawn.length).toBeLessThan(200);
    expect(drawn[0]).toBe("P08299");
  }, 20_000);
});
