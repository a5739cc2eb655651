// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { setPlatformServices, type PlatformServices } from "../lib/platform";
import { licenceNotice } from "./Banners";
import { functionKeyRoute } from "./keyboard";
import { ErrorPage, NotFoundPage } from "./pages";
import { clearUnsaved, confirmLeave, setUnsaved, unsavedLabel } from "./unsavedGuard";

afterEach(() => {
  cleanup();
  clearUnsaved();
  setPlatformServices(null);
});

describe("licenceNotice", () => {
  const today = new Date(2025, 2, 5, 15);
  it.each<[string | null, string | null, ReturnType<typeof licenceNotice>]>([
    ["2025-03-06", "DL-1", { tone: "red", text: "Drug license expires in 1 day — DL no. DL-1, expires 06/03/2025" }],
    ["2025-03-13", null, { tone: "amber", text: "Drug license expires in 8 days" }],
    ["2025-03-12", null, { tone: "red", text: "Drug license expires in 7 days" }],
    ["2025-04-04", null, { tone: "amber", text: "Drug license expires in 30 days" }],
    ["2025-04-05", null, null],
    ["2025-03-05", null, { tone: "red", text: "Drug license expires today" }],
    ["2025-03-04", "DL-9", { tone: "red", text: "Drug license has expired — DL no. DL-9, expires 04/03/2025" }],
    [null, "DL-1", null],
    ["soon", "DL-1", null],
  ])("expiry %j, licence %j", (expiry, no, expected) => {
    expect(licenceNotice(expiry, no, today)).toEqual(expected);
  });
});

describe("functionKeyRoute", () => {
  const key = (k: string, mods: Partial<KeyboardEvent> = {}) =>
    functionKeyRoute({ key: k, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...mods });
  it.each([
    ["F1", "/sales/new"],
    ["F2", "/purchase/po/new"],
    ["F3", "/purchase/auto-po"],
    ["F4", "/masters/products"],
    ["F7", "/purchase"],
    ["F9", "/reports"],
    ["F10", "/"],
    ["F11", "/masters"],
    ["F12", "/inventory"],
    ["F5", null],
    ["F6", null],
    ["F8", null],
    ["Enter", null],
    ["constructor", null],
  ])("%s → %j", (k, route) => expect(key(k)).toBe(route));

  it.each(["shiftKey", "ctrlKey", "altKey", "metaKey"] as const)("with %s held does nothing", (mod) => {
    expect(key("F1", { [mod]: true })).toBeNull();
  });
});

describe("unsaved-changes guard", () => {
  function services(answer: boolean) {
    const confirm = vi.fn(async (_text: string) => answer);
    setPlatformServices({ confirm } as unknown as PlatformServices);
    return confirm;
  }

  it("leaves at once when nothing is unsaved", async () => {
    const confirm = services(false);
    await expect(confirmLeave()).resolves.toBe(true);
    expect(confirm).not.toHaveBeenCalled();
  });

  it.each([true, false])("asks with the label and returns the answer (%s)", async (answer) => {
    const confirm = services(answer);
    setUnsaved("billing", true, "bill");
    await expect(confirmLeave()).resolves.toBe(answer);
    expect(confirm.mock.calls[0][0]).toBe("You have an unsaved bill.\n\nLeave this screen and discard it?");
  });

  it("the last change wins; only the owner empties the slot", () => {
    setUnsaved("a", true, "bill");
    setUnsaved("b", true, "GRN");
    expect(unsavedLabel()).toBe("GRN");
    setUnsaved("a", false, "");
    expect(unsavedLabel()).toBe("GRN");
    setUnsaved("b", false, "");
    expect(unsavedLabel()).toBeNull();
  });

  it("a reload or a closed tab is asked about only while something is unsaved", () => {
    const unload = () => {
      const ev = new Event("beforeunload", { cancelable: true });
      window.dispatchEvent(ev);
      return ev.defaultPrevented;
    };
    expect(unload()).toBe(false);
    setUnsaved("billing", true, "bill");
    expect(unload()).toBe(true);
    setUnsaved("billing", false, "");
    expect(unload()).toBe(false);
  });
});

describe("error and not-found pages", () => {
  function Boom(): never {
    throw new Error("kaboom in the bill screen");
  }

  it("a screen that throws shows that something went wrong, with a way back", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const router = createMemoryRouter(
      [
        {
          path: "/",
          errorElement: <ErrorPage fullWindow />,
          children: [
            {
              errorElement: <ErrorPage />,
              children: [
                { index: true, element: <p>Home screen</p> },
                { path: "broken", element: <Boom /> },
              ],
            },
          ],
        },
      ],
      { initialEntries: ["/broken"] },
    );
    render(<RouterProvider router={router} />);
    expect(await screen.findByText("Something went wrong")).toBeTruthy();
    expect(screen.getByText("kaboom in the bill screen")).toBeTruthy();
    expect(screen.queryByText("Page not found")).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByText("← Go home"));
    });
    expect(await screen.findByText("Home screen")).toBeTruthy();
  });

  it("an unknown address shows Page not found", async () => {
    const router = createMemoryRouter([{ path: "*", element: <NotFoundPage /> }], { initialEntries: ["/nope"] });
    render(<RouterProvider router={router} />);
    expect(await screen.findByText("Page not found")).toBeTruthy();
    // Words for a shopkeeper: no status codes, routes or plans.
    expect(document.body.textContent).not.toMatch(/404|route|roadmap|yet/i);
    expect(screen.getByRole("link", { name: "← Go home" }).getAttribute("href")).toBe("/");
  });
});
