import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  TOKEN_STORAGE_KEY,
  captureServeToken,
  errorTitle,
  invokeCommand,
  normalizeError,
  noticeOptions,
  NOT_RUNNING,
  plainMessage,
  serveTransport,
  setErrorNotifier,
  setTransport,
  windowTransport,
  type AppError,
  type FetchLike,
} from "./bridge";
import { fakeTransport } from "../test/fakeTransport";

const notify = vi.fn();

beforeEach(() => {
  notify.mockReset();
  setErrorNotifier(notify);
});

afterEach(() => setTransport(null));

async function failure(p: Promise<unknown>): Promise<AppError> {
  try {
    await p;
  } catch (e) {
    return e as AppError;
  }
  throw new Error("expected the call to fail");
}

describe("normalizeError", () => {
  const backend = { kind: "Validation", message: "validation: Store name is required" };
  class PlatformFailure extends Error {}
  it.each<[string, unknown, AppError]>([
    ["backend error object, kept as is", backend, backend],
    ["unknown kind, kept as is", { kind: "Weird", message: "odd" }, { kind: "Weird", message: "odd" }],
    ["extra keys are kept", { kind: "Io", message: "io error: x", extra: 1 }, { kind: "Io", message: "io error: x", extra: 1 } as AppError],
    ["exception", new TypeError("Failed to fetch"), { kind: "Internal", message: "get_bill: Failed to fetch" }],
    ["exception subclass", new PlatformFailure("handler gone"), { kind: "Internal", message: "get_bill: handler gone" }],
    [
      "shell text",
      "Command get_bil not found",
      { kind: "Internal", message: "get_bill: Command get_bil not found" },
    ],
    ["empty text", "", { kind: "Internal", message: "get_bill: " }],
    ["number", 42, { kind: "Internal", message: "get_bill: 42" }],
    ["null", null, { kind: "Internal", message: "get_bill: null" }],
    ["undefined", undefined, { kind: "Internal", message: "get_bill: undefined" }],
    ["object without kind", { code: 7 }, { kind: "Internal", message: 'get_bill: {"code":7}' }],
    ["kind not text", { kind: 3, message: "m" }, { kind: "Internal", message: 'get_bill: {"kind":3,"message":"m"}' }],
    ["message not text", { kind: "Db", message: null }, { kind: "Internal", message: 'get_bill: {"kind":"Db","message":null}' }],
    ["array", ["a"], { kind: "Internal", message: 'get_bill: ["a"]' }],
  ])("%s", (_name, input, expected) => {
    const out = normalizeError("get_bill", input);
    expect(out).toEqual(expected);
    expect(out instanceof Error).toBe(false);
  });

  it("an error object is passed on unchanged, not copied", () => {
    expect(normalizeError("x", backend)).toBe(backend);
  });
});

describe("errorTitle", () => {
  it.each([
    ["Validation", "Validation error"],
    ["NotFound", "Not found"],
    ["Db", "Database error"],
    ["Migration", "Database error"],
    ["Io", "I/O error"],
    ["Serde", "Data error"],
    ["Internal", "Unexpected error"],
    ["Other", "Error"],
    ["toString", "Error"],
    ["", "Error"],
  ])("%s → %s", (kind, title) => expect(errorTitle(kind)).toBe(title));
});

describe("invokeCommand", () => {
  it("resolves with the value of an ok envelope given as JSON text", async () => {
    setTransport(fakeTransport(() => '{"ok":true,"value":{"setup_complete":true,"branch_name":"Apna"}}'));
    await expect(invokeCommand("get_setup_status")).resolves.toEqual({ setup_complete: true, branch_name: "Apna" });
  });

  it("resolves with an already parsed envelope, and null is a valid reply", async () => {
    setTransport(fakeTransport(() => ({ ok: true, value: null })));
    await expect(invokeCommand("current_user")).resolves.toBeNull();
    expect(notify).not.toHaveBeenCalled();
  });

  it("sends an empty object when no arguments are given", async () => {
    const t = fakeTransport(() => ({ ok: true, value: 1 }));
    setTransport(t);
    await invokeCommand("db_stats");
    await invokeCommand("list_bills", { query: null });
    expect(t.calls).toEqual([
      ["db_stats", {}],
      ["list_bills", { query: null }],
    ]);
  });

  it("rejects with the backend's error as a plain object in its words, without the kind, and notifies", async () => {
    setTransport(
      fakeTransport(() => ({
        ok: false,
        error: { kind: "Validation", message: "validation: GSTIN must be exactly 15 characters" },
      })),
    );
    const e = await failure(invokeCommand("complete_setup", { input: {} }));
    expect(e).toEqual({ kind: "Validation", message: "GSTIN must be exactly 15 characters" });
    expect(Object.getPrototypeOf(e)).toBe(Object.prototype);
    expect(notify).toHaveBeenCalledTimes(1);
    expect(notify.mock.calls[0].slice(0, 2)).toEqual(["GSTIN must be exactly 15 characters", ""]);
  });

  it("turns an argument refusal text into Internal with the command's name in front", async () => {
    setTransport(fakeTransport(() => '{"ok":false,"error":"invalid args `id` for command `get_bill`: command get_bill missing required key id"}'));
    const e = await failure(invokeCommand("get_bill", {}));
    expect(e.kind).toBe("Internal");
    expect(e.message).toMatch(/^get_bill: invalid args `id`/);
    expect(notify.mock.calls[0].slice(0, 2)).toEqual([
      "Something went wrong — please try again",
      expect.stringMatching(/^get_bill: invalid args `id`/),
    ]);
  });

  it.each([
    ["not json at all", "x: reply is not JSON: not json at all"],
    ['{"value":1}', 'x: malformed reply: {"value":1}'],
    ["[1,2]", "x: malformed reply: [1,2]"],
    [undefined, "x: malformed reply: undefined"],
  ])("rejects a bad reply %j as Internal", async (reply, message) => {
    setTransport(fakeTransport(() => reply));
    const e = await failure(invokeCommand("x"));
    expect(e).toEqual({ kind: "Internal", message });
  });

  it("rejects a transport exception as Internal", async () => {
    setTransport(
      fakeTransport(() => {
        throw new TypeError("Failed to fetch");
      }),
    );
    const e = await failure(invokeCommand("list_stock"));
    expect(e).toEqual({ kind: "Internal", message: "list_stock: Failed to fetch" });
  });

  it("a silent call notifies nothing but still rejects", async () => {
    setTransport(fakeTransport(() => ({ ok: false, error: { kind: "Io", message: "io error: no printer" } })));
    const e = await failure(invokeCommand("print_window", {}, { silent: true }));
    expect(e.kind).toBe("Io");
    expect(notify).not.toHaveBeenCalled();
  });

  it("a damaged store is told whole, in its own words, in one notification that stays until closed", async () => {
    const words =
      "The store file is damaged and cannot be read. Save nothing more: restore the latest backup. " +
      "Data folder: /home/shop/.local/share/tamro. Tamro's own safety copies are the tamro.db.bak-* files in the data folder.";
    setTransport(
      fakeTransport(() => ({ ok: false, error: { kind: "Db", message: `database error: ${words}`, code: "StoreDamaged" } })),
    );
    const e = await failure(invokeCommand("list_bills", { query: null }));
    expect(e).toEqual({ kind: "Db", message: words, code: "StoreDamaged" });
    expect(notify.mock.calls[0].slice(0, 2)).toEqual(["The store file is damaged — save nothing more", words]);
    expect(noticeOptions(e)).toEqual({ id: "store-damaged", duration: Infinity });
    // Any other database failure goes as before.
    expect(noticeOptions({ kind: "Db", message: "locked" })).toEqual({});
  });

  it("a notifier that throws does not hide the error", async () => {
    setErrorNotifier(() => {
      throw new Error("toast broke");
    });
    setTransport(fakeTransport(() => ({ ok: false, error: { kind: "Db", message: "database error: locked" } })));
    await expect(invokeCommand("x")).rejects.toEqual({ kind: "Db", message: "locked" });
  });
});

describe("window transport", () => {
  it("posts {cmd, args} as JSON text and decodes the answer", async () => {
    const postMessage = vi.fn(async () => '{"ok":true,"value":[1]}');
    setTransport(windowTransport({ postMessage }));
    await expect(invokeCommand("list_racks", { query: null })).resolves.toEqual([1]);
    expect(postMessage).toHaveBeenCalledWith('{"cmd":"list_racks","args":{"query":null}}');
  });

  it("rejects as Internal when the handler rejects", async () => {
    setTransport(windowTransport({ postMessage: () => Promise.reject(new Error("handler gone")) }));
    const e = await failure(invokeCommand("x"));
    expect(e.message).toBe("x: handler gone");
  });
});

describe("serve transport", () => {
  function fakeFetch(status: number, body: string) {
    return vi.fn<FetchLike>(async () => ({
      ok: status < 400,
      status,
      statusText: status === 403 ? "Forbidden" : "OK",
      text: async () => body,
    }));
  }

  it("POSTs the arguments as JSON with the token header", async () => {
    const fetch = fakeFetch(200, '{"ok":true,"value":"done"}');
    setTransport(serveTransport({ fetch, token: () => "t0k" }));
    await expect(invokeCommand("get_bill", { id: "b1" })).resolves.toBe("done");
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
    const e = await failure(invokeCommand("get_bill", { id: "b" }));
    expect(e).toEqual({ kind: "NotFound", message: "bill" });
  });

  it("reports a non-envelope HTTP failure as Internal", async () => {
    setTransport(serveTransport({ fetch: fakeFetch(403, "bad token"), token: () => null }));
    const e = await failure(invokeCommand("get_setup_status"));
    expect(e).toEqual({ kind: "Internal", message: "get_setup_status: HTTP 403 Forbidden: bad token" });
  });

  it("says in plain words that the program is not running when nothing answers", async () => {
    const fetch = vi.fn<FetchLike>(async () => {
      throw new TypeError("Failed to fetch");
    });
    setTransport(serveTransport({ fetch, token: () => "t" }));
    const e = await failure(invokeCommand("create_bill", { input: {} }));
    expect(e).toEqual({ kind: "Unreachable", message: NOT_RUNNING });
    expect(notify.mock.calls[0].slice(0, 2)).toEqual([
      "tamro is not running — start it again and reopen the address it prints",
      "",
    ]);
  });
});

describe("plainMessage", () => {
  it.each([
    ["validation: Batch CZ10 has only 600 units", "Batch CZ10 has only 600 units"],
    ["not found: bill", "bill"],
    ["database error: database is locked", "database is locked"],
    ["Batch CZ10: validation: x", "Batch CZ10: validation: x"],
    ["validation: ", "validation: "],
  ])("%j → %j", (message, shown) => expect(plainMessage({ kind: "Validation", message })).toBe(shown));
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
