import { useEffect, useRef } from "react";
import { useQuery } from "@tanstack/react-query";
import { getSetupStatus, setupStatusKey } from "../api/setup";

export function StartupScreen() {
  const status = useQuery({
    queryKey: setupStatusKey,
    queryFn: getSetupStatus,
    // Read once per page; screens that change it invalidate the key.
    staleTime: Infinity,
  });
  const actionRef = useRef<HTMLButtonElement>(null);

  // Keep the keyboard on the one action of the screen once it is shown.
  useEffect(() => {
    if (!status.isPending) actionRef.current?.focus();
  }, [status.isPending, status.isError]);

  return (
    <main className="flex min-h-full items-center justify-center p-6">
      <section
        aria-labelledby="startup-title"
        aria-busy={status.isPending}
        className="w-full max-w-md rounded-xl border border-slate-200 bg-white shadow-sm"
      >
        <header className="flex items-center gap-3 border-b border-slate-200 px-5 py-4">
          <img src="/tamro.svg" alt="" width={36} height={36} />
          <div>
            <h1 id="startup-title" className="text-lg font-semibold">
              Tamro
            </h1>
            <p className="text-xs text-slate-500">Medical Store POS</p>
          </div>
        </header>

        <div className="px-5 py-5" aria-live="polite">
          {status.isPending ? (
            <p className="text-sm text-slate-500">Loading…</p>
          ) : status.isError ? (
            <p role="alert" className="text-sm font-medium text-red-600">
              Failed to load app state. Try restarting Tamro.
            </p>
          ) : (
            <dl className="grid grid-cols-[max-content_1fr] gap-x-4 gap-y-2 text-sm">
              <dt className="text-slate-500">Setup</dt>
              <dd>
                {status.data.setup_complete ? (
                  <span className="inline-flex items-center gap-1.5 rounded-full bg-emerald-50 px-2 py-0.5 text-xs font-medium text-emerald-700">
                    <span aria-hidden className="size-1.5 rounded-full bg-emerald-500" />
                    Complete
                  </span>
                ) : (
                  <span className="inline-flex items-center gap-1.5 rounded-full bg-amber-50 px-2 py-0.5 text-xs font-medium text-amber-700">
                    <span aria-hidden className="size-1.5 rounded-full bg-amber-500" />
                    Not complete
                  </span>
                )}
              </dd>
              <dt className="text-slate-500">Store</dt>
              <dd className="font-medium">{status.data.branch_name ?? "—"}</dd>
            </dl>
          )}
        </div>

        <footer className="flex justify-end rounded-b-xl border-t border-slate-200 bg-slate-50 px-5 py-3">
          <button
            ref={actionRef}
            type="button"
            disabled={status.isFetching}
            onClick={() => void status.refetch()}
            className="h-8 rounded-md border border-slate-300 bg-white px-3 text-sm font-medium text-slate-800 shadow-sm hover:bg-slate-50 focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-500 disabled:cursor-not-allowed disabled:opacity-50"
          >
            {status.isFetching ? "Checking…" : "Check again"}
          </button>
        </footer>
      </section>
    </main>
  );
}
