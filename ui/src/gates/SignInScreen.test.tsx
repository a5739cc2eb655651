// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { setErrorNotifier, setTransport } from "../lib/bridge";
import { tableTransport } from "../test/fakeTransport";
import { SignInScreen } from "./SignInScreen";

const notes = vi.hoisted(() => [] as string[]);
vi.mock("sonner", () => {
  const toast = Object.assign((t: string) => notes.push(t), {
    success: (t: string) => notes.push(`ok: ${t}`),
    error: (t: string) => notes.push(`error: ${t}`),
  });
  return { toast };
});

const ASHA = { id: "u1", username: "asha", full_name: "Asha Rao", role: "admin", branch_id: "b", email: null };
let transport: ReturnType<typeof tableTransport>;
let failures: string[];

beforeEach(() => {
  notes.length = 0;
  failures = [];
  setErrorNotifier((title, description) => failures.push(`${title}: ${description}`));
  transport = tableTransport({
    login: ({ input }) => {
      if (input.username !== "asha") throw { kind: "Validation", message: "validation: Invalid username or password" };
      return { ...ASHA, needs_password: input.password === "" };
    },
    set_password: ({ input }) => {
      if (input.new_password === "nope") throw { kind: "Validation", message: "validation: refused" };
      return null;
    },
    current_user: () => null,
    restore_rejection: () => null,
  });
  setTransport(transport);
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <SignInScreen />
    </QueryClientProvider>,
  );
});

afterEach(() => {
  cleanup();
  setTransport(null);
});

const field = (label: string) => screen.getByLabelText(label, { exact: true }) as HTMLInputElement;
const submit = () => fireEvent.submit(screen.getByRole("form", { name: "Sign in" }));
const sent = (cmd: string) => transport.calls.filter(([c]) => c === cmd).map(([, a]) => a);

describe("sign-in screen", () => {
  it("sends the trimmed username and the password as typed; a refusal keeps both fields", async () => {
    fireEvent.change(field("Username"), { target: { value: "  bob " } });
    fireEvent.change(field("Password"), { target: { value: " pw " } });
    submit();
    await waitFor(() => expect(failures).toEqual(["Invalid username or password: "]));
    expect(sent("login")).toEqual([{ input: { username: "bob", password: " pw " } }]);
    expect(field("Username").value).toBe("  bob ");
    expect(field("Password").value).toBe(" pw ");
  });

  it("an account without a password is taken to set one, with the checks before sending", async () => {
    fireEvent.change(field("Username"), { target: { value: "asha" } });
    submit();
    await screen.findByRole("heading", { name: "Set a password" });
    expect(notes).toContain("Set a password for your account before continuing");
    expect(field("Username").disabled).toBe(true);

    const cases: [string, string, string][] = [
      ["abc", "abc", "error: Password must be at least 4 characters"],
      ["abcd", "abce", "error: Passwords don't match"],
    ];
    for (const [pw, confirm, message] of cases) {
      fireEvent.change(field("New password"), { target: { value: pw } });
      fireEvent.change(field("Confirm password"), { target: { value: confirm } });
      submit();
      expect(notes.at(-1)).toBe(message);
    }
    expect(sent("set_password")).toEqual([]);

    // A refusal keeps the screen as typed; then a good password goes through.
    fireEvent.change(field("New password"), { target: { value: "nope" } });
    fireEvent.change(field("Confirm password"), { target: { value: "nope" } });
    submit();
    await waitFor(() => expect(failures).toEqual(["refused: "]));
    expect(field("New password").value).toBe("nope");
    expect(screen.getByRole("heading", { name: "Set a password" })).toBeTruthy();

    fireEvent.change(field("New password"), { target: { value: "secret" } });
    fireEvent.change(field("Confirm password"), { target: { value: "secret" } });
    submit();
    await waitFor(() => expect(notes).toContain("ok: Password set — you're signed in"));
    expect(sent("set_password").at(-1)).toEqual({
      input: { username: "asha", new_password: "secret", old_password: null },
    });
  });
});
