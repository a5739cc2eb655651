// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { pageConfirm, pagePrompt } from "./pageDialogs";
import { setTransport, type Transport } from "./bridge";
import { installLinkHandler } from "./platform";

function key(k: string, opts: KeyboardEventInit = {}) {
  document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, ...opts }));
}

function dialog() {
  return document.querySelector<HTMLElement>("[aria-modal='true']");
}

afterEach(() => {
  document.body.innerHTML = "";
  setTransport(null);
});

describe("page dialogs", () => {
  it("confirm: Enter answers OK, focus returns to where it was", async () => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const answer = pageConfirm("Discard the lines?");
    expect(dialog()?.getAttribute("role")).toBe("alertdialog");
    expect(document.activeElement?.textContent).toBe("OK");
    key("Enter");
    await expect(answer).resolves.toBe(true);
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("confirm: Escape, or Enter on Cancel, answers no", async () => {
    const a = pageConfirm("One?");
    key("Escape");
    await expect(a).resolves.toBe(false);

    const b = pageConfirm("Two?");
    key("Tab"); // OK → wraps to Cancel
    const cancel = [...dialog()!.querySelectorAll("button")].find((x) => x.textContent === "Cancel")!;
    cancel.focus();
    key("Enter");
    await expect(b).resolves.toBe(false);
  });

  it("prompt: returns the typed text on Enter, null on Escape", async () => {
    const a = pagePrompt("Path?", { title: "Save", label: "File path", initial: "x.csv" });
    const input = document.querySelector("input")!;
    expect(document.activeElement).toBe(input);
    input.value = "/tmp/out.csv";
    key("Enter");
    await expect(a).resolves.toBe("/tmp/out.csv");

    const b = pagePrompt("Path?", { title: "Open", label: "File path" });
    key("Escape");
    await expect(b).resolves.toBeNull();
  });
});

describe("outside links", () => {
  function link(href: string, target = "") {
    const a = document.createElement("a");
    a.href = href;
    if (target) a.target = target;
    a.textContent = "link";
    document.body.append(a);
    return a;
  }

  it("sends target=_blank and Ctrl/Shift-clicked web links to the opener; leaves the rest", async () => {
    const sent: string[] = [];
    const t: Transport = {
      name: "window",
      async send(cmd, args) {
        if (cmd === "__shell.open_url") sent.push((args as { url: string }).url);
        return { ok: true, value: null };
      },
    };
    setTransport(t);
    const uninstall = installLinkHandler(document);
    // Record whether the handler took the click, then stop jsdom from navigating.
    let taken = false;
    const record = (ev: Event) => {
      taken = ev.defaultPrevented;
      ev.preventDefault();
    };
    window.addEventListener("click", record);
    const click = (a: HTMLElement, init: MouseEventInit = {}) => {
      a.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init }));
      return taken;
    };

    expect(click(link("https://example.com/a", "_blank"))).toBe(true);
    expect(click(link("mailto:a@b.c"), { ctrlKey: true })).toBe(true);
    expect(click(link("tel:+911234567890"), { shiftKey: true })).toBe(true);
    expect(click(link("https://example.com/plain"))).toBe(false);
    expect(click(link("https://example.com/meta", "_blank"), { metaKey: true })).toBe(false);
    expect(click(link("/sales/new", "_blank"))).toBe(false);
    uninstall();
    expect(click(link("https://example.com/after", "_blank"))).toBe(false);

    window.removeEventListener("click", record);
    await vi.waitFor(() => expect(sent).toEqual(["https://example.com/a", "mailto:a@b.c", "tel:+911234567890"]));
  });
});
