// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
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
