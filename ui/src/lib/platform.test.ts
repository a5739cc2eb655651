import { afterEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "./bridge";
import {
  appVersion,
  askConfirmation,
  inFolder,
  openFileDialog,
  openUrl,
  saveFileDialog,
  setPlatformServices,
  showMessage,
  type PlatformServices,
} from "./platform";
import { fakeTransport } from "../test/fakeTransport";

afterEach(() => {
  setTransport(null);
  setPlatformServices(null);
});

describe("window services", () => {
  it("go over the window channel as __shell calls", async () => {
    const t = fakeTransport((cmd) => {
      if (cmd === "__shell.confirm") return { ok: true, value: true };
      if (cmd === "__shell.open_file") return { ok: true, value: null };
      if (cmd === "__shell.save_file") return '{"ok":true,"value":"/home/me/gstr1.json"}';
      if (cmd === "__shell.app_version") return { ok: true, value: "0.2.0" };
      return { ok: true, value: null };
    });
    setTransport(t);
    await expect(askConfirmation("Cancel this bill?", "Cancel bill")).resolves.toBe(true);
    await expect(openFileDialog({ filters: [{ name: "CSV", extensions: ["csv"] }] })).resolves.toBeNull();
    await expect(saveFileDialog({ defaultPath: "gstr1.json" })).resolves.toBe("/home/me/gstr1.json");
    await showMessage("Saved", { title: "Backup", kind: "info" });
    await openUrl("mailto:owner@example.com");
    await expect(appVersion()).resolves.toBe("0.2.0");
    expect(t.calls).toEqual([
      [
        "__shell.confirm",
        { message: "Cancel this bill?", text: "Cancel this bill?", title: "Cancel bill", kind: "warning", buttons: "OkCancel" },
      ],
      [
        "__shell.open_file",
        { title: "Open file", filters: [{ name: "CSV", extensions: ["csv"] }], multiple: false, directory: false },
      ],
      ["__shell.save_file", { title: "Save file", defaultPath: "gstr1.json", filters: [] }],
      ["__shell.message", { message: "Saved", text: "Saved", title: "Backup", kind: "info" }],
      ["__shell.open_url", { url: "mailto:owner@example.com" }],
      ["__shell.app_version", {}],
    ]);
  });

  it("a confirm answered with anything but true is a no", async () => {
    setTransport(fakeTransport(() => ({ ok: true, value: "yes" })));
    await expect(askConfirmation("Sure?")).resolves.toBe(false);
  });

  it("reject with the error object, without the command client's notification, when the shell refuses", async () => {
    setTransport(fakeTransport(() => ({ ok: false, error: "not permitted" })));
    await expect(showMessage("hi")).rejects.toEqual({ kind: "Internal", message: "__shell.message: not permitted" });
  });

  it("the version falls back to the page's own build when the shell has no version service", async () => {
    setTransport(fakeTransport(() => ({ ok: false, error: "Command __shell.app_version not found" })));
    await expect(appVersion()).resolves.toBe(__APP_VERSION__);
  });

  it("refuse to open file paths and custom schemes", async () => {
    const t = fakeTransport(() => ({ ok: true, value: null }));
    setTransport(t);
    await expect(openUrl("file:///etc/passwd")).rejects.toMatchObject({ kind: "Internal" });
    await expect(openUrl("tamro://app/")).rejects.toMatchObject({ kind: "Internal" });
    expect(t.calls).toEqual([]);
  });
});

describe("askConfirmation", () => {
  function services(confirm: PlatformServices["confirm"]): PlatformServices {
    return {
      confirm,
      message: vi.fn(),
      openFile: vi.fn(),
      saveFile: vi.fn(),
      openUrl: vi.fn(),
      appVersion: vi.fn(),
    };
  }

  it.each([
    [true, true],
    [false, false],
  ])("answer %s → %s", async (answer, expected) => {
    setPlatformServices(services(async () => answer));
    await expect(askConfirmation("You have an unsaved bill.\n\nLeave this screen and discard it?")).resolves.toBe(
      expected,
    );
  });
});

describe("serve stand-ins", () => {
  it("never reach the server", async () => {
    const t = fakeTransport(() => ({ ok: true, value: null }), "serve");
    setTransport(t);
    await expect(appVersion()).resolves.toBe(__APP_VERSION__);
    expect(t.calls).toEqual([]);
  });
});

describe("inFolder", () => {
  it.each([
    ["/home/asha/Documents", "sales.csv", "/home/asha/Documents/sales.csv"],
    ["/home/asha/Documents/", "./sales.csv", "/home/asha/Documents/sales.csv"],
    ["/home/asha/Documents", "2026/sales.csv", "/home/asha/Documents/2026/sales.csv"],
    ["/home/asha/Documents", "/mnt/usb/sales.csv", "/mnt/usb/sales.csv"],
    ["C:\\Users\\asha\\Documents", "sales.csv", "C:\\Users\\asha\\Documents\\sales.csv"],
    ["C:\\Users\\asha\\Documents", "D:\\sales.csv", "D:\\sales.csv"],
    ["", "sales.csv", "sales.csv"],
  ])("%j + %j → %j", (folder, path, expected) => expect(inFolder(folder, path)).toBe(expected));
});
