import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  CommandError,
  TOKEN_STORAGE_KEY,
  captureServeToken,
  confirmDialog,
  errorTitle,
  invoke,
  openFileDialog,
  openUrl,
  saveFileDialog,
  serveTransport,
  setErrorNotifier,
  setTransport,
  showMessage,
  windowTransport,
  type FetchLike,
  type ShellStandIns,
  type Transport,
} from "./bridge";

/** A transport that answers every command with the given raw reply. */
function fakeTransport(reply: (cmd: string, args: object) => unknown): Transport & { calls: [string, object][] } {
  const calls: [string, object][] = [];
  return {
    name: "window",
    calls,
    async send(cmd, args) {
      calls.push([cmd, args]);
      return reply(cmd, args);
    },
  };
}

const notify = vi.fn();

beforeEach(() => {
  notify.mockReset();
  setErrorNotifier(notify);
});

afterEach(() => setTransport(null));

async function failure(p: Promise<unknown>): Promise<CommandError> {
  try {
    await p;
  } catch (e) {
    expect(e).toBeInstanceOf(CommandError);
    return e as CommandError;
  }
  throw new Error("expected the call to fail");
}

describe("envelope decoding", () => {
  it("resolves with the value of an ok envelope given as JSON text", async () => {
    setTransport(fakeTransport(() => '{"ok":true,"value":{"setup_complete":true,"branch_name":"Apna"}}'));
    await expect(invoke("get_setup_status")).resolves.toEqual({ setup_complete: true, branch_name: "Apna" });
  });

  it("resolves with an already parsed envelope, and null is a valid reply", async () => {
    setTransport(fakeTransport(() => ({ ok: true, value: null })));
    await expect(invoke("current_user")).resolves.toBeNull();
  });

  it("sends an empty object when no arguments are given", async () => {
    const t = fakeTransport(() => ({ ok: true, value: 1 }));
    setTransport(t);
    await invoke("db_stats");
    await invoke("list_bills", { query: null });
    expect(t.calls).toEqual([
      ["db_stats", {}],
      ["list_bills", { query: null }],
    ]);
  });

  it("keeps the backend's error object and notifies with the kind's title", async () => {
    setTransport(
      fakeTransport(() => ({
        ok: false,
        error: { kind: "Validation", message: "validation: GSTIN must be exactly 15 characters" },
      })),
    );
    const e = await failure(invoke("complete_setup", { input: {} }));
    expect(e.kind).toBe("Validation");
    expect(e.message).toBe("validation: GSTIN must be exactly 15 characters");
    expect(e.origin).toBe("backend");
    expect(JSON.parse(JSON.stringify(e))).toEqual({
      kind: "Validation",
      message: "validation: GSTIN must be exactly 15 characters",
    });
    expect(notify).toHaveBeenCalledTimes(1);
    expect(notify.mock.calls[0].slice(0, 2)).toEqual([
      "Validation error",
      "validation: GSTIN must be exactly 15 characters",
    ]);
  });

  it("turns a plain-text refusal into Internal with the command's name in front", async () => {
    setTransport(fakeTransport(() => '{"ok":false,"error":"missing field `billId`"}'));
    const e = await failure(invoke("get_bill", { id: "x" }));
    expect(e.kind).toBe("Internal");
    expect(e.message).toBe("get_bill: missing field `billId`");
    expect(e.origin).toBe("shell");
    expect(notify.mock.calls[0][0]).toBe("Unexpected error");
  });

  it("titles an unknown kind plainly", async () => {
    setTransport(fakeTransport(() => ({ ok: false, error: { kind: "Weird", message: "odd" } })));
    const e = await failure(invoke("x"));
    expect(e.kind).toBe("Weird");
    expect(notify.mock.calls[0][0]).toBe("Error");
  });

  it("writes any other error value as JSON", async () => {
    setTransport(fakeTransport(() => ({ ok: false, error: { code: 7 } })));
    const e = await failure(invoke("x"));
    expect(e).toMatchObject({ kind: "Internal", message: 'x: {"code":7}' });
  });

  it.each([
    ["not json at all", /^x: reply is not JSON/],
    ['{"value":1}', /^x: malformed reply/],
    ["[1,2]", /^x: malformed reply/],
    [undefined, /^x: malformed reply/],
  ])("rejects a bad reply %j as Internal", async (reply, pattern) => {
    setTransport(fakeTransport(() => reply));
    const e = await failure(invoke("x"));
    expect(e.kind).toBe("Internal");
    expect(e.message).toMatch(pattern);
    expect(e.origin).toBe("transport");
  });

  it("rejects a transport exception as Internal", async () => {
    setTransport(
      fakeTransport(() => {
        throw new TypeError("Failed to fetch");
      }),
    );
    const e = await failure(invoke("list_stock"));
    expect(e).toMatchObject({ kind: "Internal", message: "list_stock: Failed to fetch", origin: "transport" });
  });

  it("a silent call notifies nothing but still rejects", async () => {
    setTransport(fakeTransport(() => ({ ok: false, error: { kind: "Io", message: "io error: no printer" } })));
    const e = await failure(invoke("print_window", {}, { silent: true }));
    expect(e.kind).toBe("Io");
    expect(notify).not.toHaveBeenCalled();
  });

  it("maps every backend kind to its title", () => {
    expect(
      ["Validation", "NotFound", "Db", "Migration", "Io", "Serde", "Internal", "Other"].map(errorTitle),
    ).toEqual([
      "Validation error",
      "Not found",
      "Database error",
      "Database error",
      "I/O error",
      "Data error",
      "Unexpected error",
      "Error",
    ]);
  });
});

describe("window transport", () => {
  it("posts {cmd, args} as JSON text and decodes the answer", async () => {
    const postMessage = vi.fn(async () => '{"ok":true,"value":[1]}');
    setTransport(windowTransport({ postMessage }));
    await expect(invoke("list_racks", { query: null })).resolves.toEqual([1]);
    expect(postMessage).toHaveBeenCalledWith('{"cmd":"list_racks","args":{"query":null}}');
  });

  it("rejects as Internal when the handler rejects", async () => {
    setTransport(windowTransport({ postMessage: () => Promise.reject(new Error("handler gone")) }));
    const e = await failure(invoke("x"));
    expect(e.message).toBe("x: handler gone");
  });
});

describe("serve transport", () => {
  function fakeFetch(status: number, body: string) {
    return vi.fn<FetchLike>(async () => ({
      ok: status < 400,
      status,
      statusText: status === 401 ? "Unauthorized" : "OK",
      text: async () => body,
    }));
  }

  it("POSTs the arguments as JSON with the token header", async () => {
    const fetch = fakeFetch(200, '{"ok":true,"value":"done"}');
    setTransport(serveTransport({ fetch, token: () => "t0k" }));
    await expect(invoke("get_bill", { id: "b1" })).resolves.toBe("done");
    expect(fetch).toHaveBeenCalledWith("/api/invoke/get_bill", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tamro-Token": "t0k" },
      body: '{"id":"b1"}',
    });
  });

  it("decodes an error envelope whatever the HTTP status", async () => {
    setTransport(
      serveTransport({
        fetch: fakeFetch(400, '{"ok":false,"error":{"kind":"NotFound","message":"not found: bill"}}'),
        token: () => "t",
      }),
    );
    const e = await failure(invoke("get_bill", { id: "b" }));
    expect(e).toMatchObject({ kind: "NotFound", message: "not found: bill" });
  });

  it("reports a non-envelope HTTP failure as Internal", async () => {
    setTransport(serveTransport({ fetch: fakeFetch(401, "bad token"), token: () => null }));
    const e = await failure(invoke("get_setup_status"));
    expect(e.kind).toBe("Internal");
    expect(e.message).toBe("get_setup_status: HTTP 401 Unauthorized: bad token");
  });
});

describe("serve token", () => {
  function env(href: string, stored: Record<string, string> = {}) {
    const storage = {
      data: { ...stored },
      getItem(k: string) {
        return this.data[k] ?? null;
      },
      setItem(k: string, v: string) {
        this.data[k] = v;
      },
    };
    const history = { state: { idx: 3 }, replaceState: vi.fn() };
    return { location: { href }, storage, history };
  }

  it("takes the token from the address, keeps it and removes it from the address bar", () => {
    const e = env("http://127.0.0.1:8123/sales/new?token=abc123&tab=2#top");
    expect(captureServeToken(e)).toBe("abc123");
    expect(e.storage.data[TOKEN_STORAGE_KEY]).toBe("abc123");
    expect(e.history.replaceState).toHaveBeenCalledWith({ idx: 3 }, "", "/sales/new?tab=2#top");
  });

  it("after a reload without ?token uses the kept token and leaves the address alone", () => {
    const e = env("http://127.0.0.1:8123/settings/backup", { [TOKEN_STORAGE_KEY]: "kept" });
    expect(captureServeToken(e)).toBe("kept");
    expect(e.history.replaceState).not.toHaveBeenCalled();
  });

  it("a new token in the address replaces the kept one", () => {
    const e = env("http://127.0.0.1:8123/?token=new", { [TOKEN_STORAGE_KEY]: "old" });
    expect(captureServeToken(e)).toBe("new");
    expect(e.storage.data[TOKEN_STORAGE_KEY]).toBe("new");
    expect(e.history.replaceState).toHaveBeenCalledWith({ idx: 3 }, "", "/");
  });
});

describe("shell services", () => {
  it("go over the window channel as __shell commands", async () => {
    const t = fakeTransport((cmd) => {
      if (cmd === "__shell.confirm") return { ok: true, value: true };
      if (cmd === "__shell.open_file") return { ok: true, value: null };
      if (cmd === "__shell.save_file") return '{"ok":true,"value":"/home/me/gstr1.json"}';
      return { ok: true, value: null };
    });
    setTransport(t);
    await expect(confirmDialog("Cancel this bill?", { title: "Cancel bill" })).resolves.toBe(true);
    await expect(openFileDialog({ filters: [{ name: "CSV", extensions: ["csv"] }] })).resolves.toBeNull();
    await expect(saveFileDialog({ defaultPath: "gstr1.json" })).resolves.toBe("/home/me/gstr1.json");
    await showMessage("Saved", { title: "Backup", kind: "info" });
    await openUrl("mailto:owner@example.com");
    expect(t.calls).toEqual([
      ["__shell.confirm", { message: "Cancel this bill?", title: "Cancel bill", kind: "warning" }],
      [
        "__shell.open_file",
        { title: "Open file", filters: [{ name: "CSV", extensions: ["csv"] }], multiple: false, directory: false },
      ],
      ["__shell.save_file", { title: "Save file", defaultPath: "gstr1.json", filters: [] }],
      ["__shell.message", { message: "Saved", title: "Backup", kind: "info" }],
      ["__shell.open_url", { url: "mailto:owner@example.com" }],
    ]);
  });

  it("a confirm answered with anything but true is a no", async () => {
    setTransport(fakeTransport(() => ({ ok: true, value: "yes" })));
    await expect(confirmDialog("Sure?")).resolves.toBe(false);
  });

  it("reject without notifying when the shell refuses", async () => {
    setTransport(fakeTransport(() => ({ ok: false, error: "not permitted" })));
    const e = await failure(showMessage("hi"));
    expect(e.message).toBe("__shell.message: not permitted");
    expect(notify).not.toHaveBeenCalled();
  });

  it("refuse to open file paths and custom schemes", async () => {
    const t = fakeTransport(() => ({ ok: true, value: null }));
    setTransport(t);
    await expect(openUrl("file:///etc/passwd")).rejects.toBeInstanceOf(CommandError);
    await expect(openUrl("tamro://app/")).rejects.toBeInstanceOf(CommandError);
    expect(t.calls).toEqual([]);
  });

  it("use the page's stand-ins when served over HTTP", async () => {
    const standIns: ShellStandIns = {
      message: vi.fn(async () => {}),
      confirm: vi.fn(async () => true),
      prompt: vi.fn(async () => "  /tmp/backup.db  "),
      openWindow: vi.fn(),
    };
    const fetch = vi.fn<FetchLike>();
    setTransport(serveTransport({ fetch, token: () => "t", standIns }));
    await expect(confirmDialog("Sure?")).resolves.toBe(true);
    await expect(saveFileDialog({ defaultPath: "backup.db", title: "Save backup" })).resolves.toBe(
      "/tmp/backup.db",
    );
    expect(standIns.prompt).toHaveBeenCalledWith(expect.any(String), {
      title: "Save backup",
      label: "File path",
      initial: "backup.db",
    });
    await openUrl("https://example.com/");
    expect(standIns.openWindow).toHaveBeenCalledWith("https://example.com/");
    vi.mocked(standIns.prompt).mockResolvedValueOnce("   ");
    await expect(openFileDialog()).resolves.toBeNull();
    vi.mocked(standIns.prompt).mockResolvedValueOnce(null);
    await expect(openFileDialog()).resolves.toBeNull();
    expect(fetch).not.toHaveBeenCalled();
  });
});
