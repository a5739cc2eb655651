import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { NavLink, Outlet } from "react-router";
import { toast } from "sonner";
import { auth, commands } from "../api/client";
import { keys } from "../api/keys";
import { appVersion } from "../lib/platform";
import { cn } from "../lib/cn";
import { CreditLine, Wordmark } from "../components/ui";
import { DrugLicenceBanner, RestoreBanner } from "./Banners";
import { LeaveGuard } from "./LeaveGuard";
import { useShellKeyboard } from "./keyboard";
import { confirmLeave } from "./unsavedGuard";

export interface NavEntry {
  route: string;
  label: string;
  hint?: string;
  exact?: boolean;
}

export const NAV_ENTRIES: NavEntry[] = [
  { route: "/", label: "Dashboard", hint: "F10", exact: true },
  { route: "/sales", label: "Sales", hint: "F1" },
  { route: "/purchase", label: "Purchase", hint: "F7" },
  { route: "/masters", label: "Masters", hint: "F11" },
  { route: "/inventory", label: "Inventory", hint: "F12" },
  { route: "/reports", label: "Reports", hint: "F9" },
  { route: "/settings", label: "Settings" },
  { route: "/help", label: "📖 Help / Manual" },
];

export function VersionLine() {
  const version = useQuery({
    queryKey: keys.appVersion,
    queryFn: appVersion,
    staleTime: Infinity,
    gcTime: Infinity,
    retry: false,
  });
  return (
    <p className="text-[10px] tracking-wide text-slate-600 uppercase" data-testid="version-line">
      v{version.data ?? "—"} · Beta
    </p>
  );
}

function SignedIn() {
  const queryClient = useQueryClient();
  const user = useQuery({ queryKey: keys.currentUser, queryFn: auth.current, refetchOnWindowFocus: false });
  const logout = useMutation({
    mutationFn: auth.logout,
    onSuccess: () => {
      toast.success("Signed out");
      void queryClient.invalidateQueries({ queryKey: keys.currentUser });
    },
  });
  if (!user.data) return null;
  return (
    <div className="flex items-start justify-between gap-2 border-t border-slate-200 px-3 py-3">
      <div className="min-w-0 text-xs">
        <div className="text-[10px] tracking-wide text-slate-600 uppercase">Signed in</div>
        <div className="truncate font-semibold text-slate-800">{user.data.full_name}</div>
        <div className="truncate text-slate-500">
          @{user.data.username} · {user.data.role}
        </div>
      </div>
      <button
        type="button"
        title="Sign out"
        disabled={logout.isPending}
        onClick={async () => {
          // Signing out leaves the screen too: ask first when it holds unsaved work.
          if (await confirmLeave()) logout.mutate();
        }}
        className="shrink-0 rounded px-2 py-1 text-xs font-medium text-slate-600 hover:bg-red-50 hover:text-red-700 disabled:cursor-not-allowed disabled:opacity-50"
      >
        Logout
      </button>
    </div>
  );
}

function Sidebar() {
  const status = useQuery({ queryKey: keys.setupStatus, queryFn: commands.getSetupStatus, staleTime: Infinity });
  return (
    <aside className="flex h-full w-52 shrink-0 flex-col border-r border-slate-200 bg-white print:hidden">
      <div className="px-3 pt-4 pb-3">
        <Wordmark size={24} showTagline />
      </div>
      {status.data?.branch_name && (
        <div className="mx-3 mb-2 rounded-md bg-slate-50 px-2.5 py-1.5">
          <div className="text-[10px] tracking-wide text-slate-600 uppercase">Store</div>
          {/* An ordinary shop name wraps to a second line; a longer one ends in "…" with the whole name as its title. */}
          <div className="line-clamp-2 text-sm font-medium break-words text-slate-800" title={status.data.branch_name}>
            {status.data.branch_name}
          </div>
        </div>
      )}
      <nav aria-label="Main" className="min-h-0 flex-1 overflow-y-auto px-2 py-1">
        <ul className="flex flex-col gap-0.5">
          {NAV_ENTRIES.map((e) => (
            <li key={e.route}>
              <NavLink
                to={e.route}
                end={e.exact}
                className={({ isActive }) =>
                  cn(
                    "flex items-center justify-between rounded-md px-2.5 py-1.5 text-sm text-slate-700 hover:bg-slate-100",
                    isActive && "bg-blue-50 font-medium text-blue-700 hover:bg-blue-50",
                  )
                }
              >
                <span>{e.label}</span>
                {e.hint && <span className="text-[10px] text-slate-600">{e.hint}</span>}
              </NavLink>
            </li>
          ))}
        </ul>
      </nav>
      <SignedIn />
      <div className="flex flex-col gap-1 border-t border-slate-200 px-3 py-2">
        <VersionLine />
        <CreditLine compact />
      </div>
    </aside>
  );
}

/** The frame of every screen once the gates have passed. */
export function AppShell() {
  useShellKeyboard();
  return (
    <div className="flex h-full overflow-hidden print:block print:h-auto print:overflow-visible">
      <LeaveGuard />
      <Sidebar />
      <div className="flex min-w-0 flex-1 flex-col bg-slate-50 print:block print:bg-white">
        <RestoreBanner />
        <DrugLicenceBanner />
        <main className="min-h-0 flex-1 overflow-y-auto print:block print:overflow-visible">
          <Outlet />
        </main>
      </div>
    </div>
  );
}
