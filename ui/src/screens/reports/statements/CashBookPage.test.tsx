// @vitest-environment jsdom
import { afterEach, describe, expect, it, onTestFinished } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import type { CashBook, LedgerEntry } from "../../../api/types";
import { CashBookTable } from "./CashBookPage";
import { StatementTable } from "./StatementTable";

afterEach(cleanup);

const entry = (i: number): LedgerEntry => ({
  at: `2026-04-01T10:00:${String(i % 60).padStart(2, "0")}`,
  date: "2026-04-01",
  ref_type: "SALE",
  ref_id: String(i + 1),
  ref_no: `S-${i + 1}`,
  debit: "10.00",
  credit: "0.00",
  running_balance: `${100 + 10 * (i + 1)}.00`,
  notes: `Entry ${i + 1}`,
});

const book = (n: number): CashBook => ({
  party_type: "CASH",
  from_date: null,
  to_date: null,
  opening_balance: "100.00",
  total_in: `${10 * n}.00`,
  total_out: "0.00",
  closing_balance: `${100 + 10 * n}.00`,
  entries: Array.from({ length: n }, (_, i) => entry(i)),
});

// Plain selectors, not role queries: working out the roles of a few hundred
// drawn rows takes jsdom seconds, far too long on a busy machine.
const bodyRows = () => Array.from(document.querySelectorAll<HTMLElement>('[role="region"][aria-label="Entries"] tbody tr'));
const texts = (row: HTMLElement) => Array.from(row.querySelectorAll("td")).map((c) => c.textContent);

describe("cash book table", () => {
  it("draws only a window of a long book between its opening and closing balances", () => {
    // jsdom lays nothing out: give the scrolling frame a window's height.
    const height = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
    Object.defineProperty(Element.prototype, "clientHeight", { configurable: true, get: () => 740 });
    onTestFinished(() => void Object.defineProperty(Element.prototype, "clientHeight", height));
    render(<CashBookTable book={book(5000)} />);
    const drawn = bodyRows().filter((r) => r.getAttribute("aria-hidden") === null);
    expect(drawn.length).toBeGreaterThan(5);
    expect(drawn.length).toBeLessThan(200);
    expect(texts(drawn[0])).toEqual(["Opening balance", "100.00"]);
    expect(texts(drawn[1])).toEqual(["01/04/2026", expect.any(String), "S-1", "Entry 1", "10.00", "—", "110.00"]);
    const foot = screen.getByText("Closing balance").closest("tr")!;
    expect(texts(foot)).toEqual(["Closing balance", "50,000.00", "0.00", "50,100.00"]);
    // The headers keep the book's order: no column re-sorts it.
    const headers = Array.from(document.querySelectorAll("thead th"));
    expect(headers.map((h) => h.textContent)).toEqual(["Date", "Type", "Ref no.", "Notes", "In", "Out", "Balance"]);
    expect(headers.every((h) => h.querySelector("button") === null)).toBe(true);
  }, 20_000);

  it("keeps the opening and closing balances around an empty book", () => {
    render(<CashBookTable book={book(0)} />);
    expect(bodyRows().map(texts)).toEqual([["Opening balance", "100.00"], ["No transactions in this window"]]);
    expect(texts(screen.getByText("Closing balance").closest("tr")!)).toEqual(["Closing balance", "0.00", "0.00", "100.00"]);
  });

  it("draws a busy customer's statement a window at a time, under debit and credit", () => {
    const height = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
    Object.defineProperty(Element.prototype, "clientHeight", { configurable: true, get: () => 740 });
    onTestFinished(() => void Object.defineProperty(Element.prototype, "clientHeight", height));
    const b = book(3000);
    render(<StatementTable entries={b.entries} opening="0" totals={["30000", "0", "30000"]} sides="party" empty="No transactions" />);
    expect(bodyRows().filter((r) => r.getAttribute("aria-hidden") === null).length).toBeLessThan(200);
    expect(Array.from(document.querySelectorAll("thead th")).map((h) => h.textContent)).toEqual(["Date", "Type", "Ref no.", "Notes", "Debit", "Credit", "Balance"]);
    expect(texts(screen.getByText("Closing balance").closest("tr")!)).toEqual(["Closing balance", "30,000.00", "0.00", "30,000.00"]);
  }, 20_000);
});
