// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { ReasonButton } from "./ReasonButton";

afterEach(cleanup);

/** The button's state and the text it names as its description, if any. */
function shown(props: { reason?: string | null; disabled?: boolean; title?: string }) {
  render(<ReasonButton {...props}>Go</ReasonButton>);
  const button = screen.getByRole("button", { name: "Go" }) as HTMLButtonElement;
  const id = button.getAttribute("aria-describedby");
  return { disabled: button.disabled, title: button.title, description: id ? document.getElementById(id)?.textContent ?? "(missing)" : null };
}

describe("ReasonButton", () => {
  it.each([
    ["usable", {}, { disabled: false, title: "", description: null }],
    ["usable, with a title", { title: "Send it", reason: null }, { disabled: false, title: "Send it", description: null }],
    ["busy: disabled, nothing to explain", { disabled: true, title: "Send it" }, { disabled: true, title: "Send it", description: null }],
    ["not usable: the reason shown and tied", { title: "Send it", reason: "Add a phone first" }, { disabled: true, title: "Add a phone first", description: "Add a phone first" }],
  ])("%s", (_, props, expected) => {
    expect(shown(props)).toEqual(expected);
  });

  it("gives each button its own reason", () => {
    render(
      <>
        <ReasonButton reason="First reason">One</ReasonButton>
        <ReasonButton reason="Second reason">Two</ReasonButton>
      </>,
    );
    for (const [name, why] of [["One", "First reason"], ["Two", "Second reason"]]) {
      const id = screen.getByRole("button", { name }).getAttribute("aria-describedby")!;
      expect(document.getElementById(id)?.textContent).toBe(why);
    }
  });
});
