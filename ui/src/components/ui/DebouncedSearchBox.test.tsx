// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { DebouncedSearchBox } from "./fields";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function typeInto(box: HTMLElement, texts: string[], gapMs: number) {
  for (const t of texts) {
    fireEvent.change(box, { target: { value: t } });
    act(() => vi.advanceTimersByTime(gapMs));
  }
}

describe("a list's search box", () => {
  it("reports a burst of keys once, trimmed, after the pause; nothing on mount or for a text already reported", () => {
    const searches: string[] = [];
    render(<DebouncedSearchBox aria-label="Search" onSearch={(t) => searches.push(t)} />);
    const box = screen.getByLabelText("Search");
    act(() => vi.advanceTimersByTime(100));
    expect(searches).toEqual([]);

    typeInto(box, ["c", "cr", "cro", "croc "], 5);
    act(() => vi.advanceTimersByTime(30));
    expect(searches).toEqual(["croc"]);
    expect((box as HTMLInputElement).value).toBe("croc ");

    // Keys that leave the trimmed text as it was report nothing; emptying the box reports "".
    typeInto(box, ["croc  "], 30);
    typeInto(box, [""], 30);
    expect(searches).toEqual(["croc", ""]);
  });
});
