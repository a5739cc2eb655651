import { useRef, useState, type FormEvent } from "react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { auth } from "../api/client";
import { keys } from "../api/keys";
import { RestoreRejectedNotice } from "../components/RestoreRejectedNotice";
import { Button, CreditLine, Logo } from "../components/ui";
import { cn } from "../lib/cn";

const FEATURES: [string, string, string][] = [
  ["🧾", "GST + e-invoice", "GSTR-1/3B, IRN/QR"],
  ["📦", "Stock & batches", "FEFO, expiry alerts"],
  ["💬", "WhatsApp + email", "Bulk send to customers"],
  ["📊", "Live dashboard", "Sales, dues, alerts"],
];

const inputClass =
  "block h-10 w-full rounded-md border border-slate-300 bg-white px-3 text-sm focus:border-blue-500 focus:ring-2 focus:ring-blue-500/30 focus:outline-none disabled:bg-slate-100 disabled:text-slate-500";

/** Sign-in, and the first password of an account that has none; `onSignedIn` runs once the user is in. */
export function SignInScreen({ onSignedIn }: { onSignedIn?: () => void } = {}) {
  const queryClient = useQueryClient();
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [setMode, setSetMode] = useState(false);
  const [show, setShow] = useState(false);
  const passwordRef = useRef<HTMLInputElement>(null);

  const login = useMutation({
    mutationFn: () => auth.login({ username: username.trim(), password }),
    onSuccess: (user) => {
      if (user.needs_password) {
        setSetMode(true);
        toast("Set a password for your account before continuing");
        window.setTimeout(() => passwordRef.current?.focus(), 0);
        return;
      }
      toast.success(`Welcome back, ${user.full_name}`);
      onSignedIn?.();
      void queryClient.invalidateQueries({ queryKey: keys.currentUser });
    },
  });

  const savePassword = useMutation({
    mutationFn: () => auth.setPassword({ username: username.trim(), new_password: password, old_password: null }),
    onSuccess: () => {
      toast.success("Password set — you're signed in");
      onSignedIn?.();
      void queryClient.invalidateQueries({ queryKey: keys.currentUser });
    },
  });

  const pending = login.isPending || savePassword.isPending;

  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    if (pending) return;
    if (username.trim() === "") {
      toast.error("Enter your username");
      return;
    }
    if (!setMode) {
      login.mutate();
      return;
    }
    if (password.length < 4) {
      toast.error("Password must be at least 4 characters");
      return;
    }
    if (password !== confirm) {
      toast.error("Passwords don't match");
      return;
    }
    savePassword.mutate();
  };

  return (
    <main className="flex min-h-full">
      <aside className="hidden flex-col justify-between bg-gradient-to-br from-blue-700 via-blue-600 to-indigo-700 p-10 text-white lg:flex lg:w-1/2 2xl:w-3/5">
        <div className="flex items-center gap-3">
          <Logo size={48} />
          <div>
            <div className="text-xl font-bold">Tamro</div>
            <div className="text-sm text-blue-100">Medical Store POS</div>
          </div>
        </div>
        <div className="max-w-xl">
          <h2 className="text-4xl leading-tight font-bold">
            Run your pharmacy — <span className="text-blue-200">end to end.</span>
          </h2>
          <p className="mt-4 text-blue-100">
            GST-compliant billing, batch + expiry tracking, e-invoice IRN, auto-PO, WhatsApp + email integrations, and
            complete accounting. Built for Indian medical stores.
          </p>
          <div className="mt-8 grid grid-cols-2 gap-3">
            {FEATURES.map(([icon, title, sub]) => (
              <div key={title} className="rounded-lg bg-white/10 p-3">
                <div className="text-lg" aria-hidden>
                  {icon}
                </div>
                <div className="font-semibold">{title}</div>
                <div className="text-xs text-blue-100">{sub}</div>
              </div>
            ))}
          </div>
        </div>
        <CreditLine className="text-blue-100 hover:text-white" />
      </aside>

      <section className="flex flex-1 items-center justify-center p-6">
        <form onSubmit={onSubmit} className="flex w-full max-w-sm flex-col gap-4" aria-label="Sign in">
          <div className="flex items-center gap-3 lg:hidden">
            <Logo size={40} />
            <div>
              <div className="text-lg font-bold">Tamro</div>
              <div className="text-xs text-slate-500">Medical Store POS</div>
            </div>
          </div>
          <div>
            <h1 className="text-2xl font-semibold text-slate-900">{setMode ? "Set a password" : "Welcome back"}</h1>
            <p className="mt-1 text-sm text-slate-500">
              {setMode
                ? "Your account doesn't have a password yet. Create one to continue."
                : "Sign in with the admin credentials you created during setup."}
            </p>
          </div>

          <RestoreRejectedNotice />

          <label className="flex flex-col gap-1 text-xs font-medium text-slate-700">
            Username
            <input
              className={inputClass}
              name="username"
              autoComplete="username"
              placeholder="admin"
              autoFocus={!setMode}
              required
              disabled={setMode}
              value={username}
              onChange={(e) => setUsername(e.target.value)}
              onKeyDown={(e) => {
                // Enter in the user name goes on to the password rather than signing in without one.
                if (e.key !== "Enter" || e.shiftKey || e.ctrlKey || e.altKey || e.metaKey) return;
                e.preventDefault();
                passwordRef.current?.focus();
                passwordRef.current?.select();
              }}
            />
          </label>

          <label className="flex flex-col gap-1 text-xs font-medium text-slate-700">
            {setMode ? "New password" : "Password"}
            <span className="relative">
              <input
                ref={passwordRef}
                className={cn(inputClass, "pr-14")}
                name={setMode ? "new-password" : "password"}
                type={show ? "text" : "password"}
                autoComplete={setMode ? "new-password" : "current-password"}
                placeholder={setMode ? "Choose a password (min 4 chars)" : "••••••••"}
                required={setMode}
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
              <button
                type="button"
                tabIndex={-1}
                title={show ? "Hide password" : "Show password"}
                onClick={() => setShow((s) => !s)}
                className="absolute top-1/2 right-2 -translate-y-1/2 rounded px-1.5 py-0.5 text-xs text-slate-500 hover:bg-slate-100"
              >
                {show ? "Hide" : "Show"}
              </button>
            </span>
          </label>

          {setMode && (
            <label className="flex flex-col gap-1 text-xs font-medium text-slate-700">
              Confirm password
              <input
                className={inputClass}
                name="confirm-password"
                type={show ? "text" : "password"}
                autoComplete="new-password"
                placeholder="Repeat the password"
                required
                value={confirm}
                onChange={(e) => setConfirm(e.target.value)}
              />
            </label>
          )}

          <Button type="submit" size="lg" disabled={pending} className="w-full">
            {setMode
              ? savePassword.isPending
                ? "Saving…"
                : "Set password & continue"
              : login.isPending
                ? "Signing in…"
                : "Sign in"}
          </Button>

          {!setMode && (
            <p className="rounded-md border border-blue-100 bg-blue-50 px-3 py-2 text-xs text-slate-700">
              <strong>First time?</strong> The default admin username is{" "}
              <code className="rounded bg-white px-1 font-mono">admin</code>. If you skipped password during setup, leave it
              blank — you'll be prompted to create one.
            </p>
          )}
          <div className="lg:hidden">
            <CreditLine />
          </div>
        </form>
      </section>
    </main>
  );
}
