import type { ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import { auth, commands } from "../api/client";
import { keys } from "../api/keys";
import { isStoreDamaged, plainMessage, STORE_DAMAGED_TITLE, type AppError } from "../lib/bridge";
import { SetupWizard } from "./SetupWizard";
import { SignInScreen } from "./SignInScreen";

export function FullWindowLoading() {
  return (
    <div className="flex h-full items-center justify-center text-sm text-slate-500" role="status">
      Loading…
    </div>
  );
}

/** Shows the setup wizard, whatever the address, until the first-run setup is done. */
export function SetupGate({ children }: { children: ReactNode }) {
  const status = useQuery({
    queryKey: keys.setupStatus,
    queryFn: commands.getSetupStatus,
    staleTime: Infinity,
  });
  if (status.isPending) return <FullWindowLoading />;
  if (status.isError)
    return (
      <div className="flex h-full items-center justify-center p-6 text-center font-medium text-red-600" role="alert">
        {isStoreDamaged(status.error) ? (
          <div className="max-w-2xl space-y-2">
            <p>{STORE_DAMAGED_TITLE}</p>
            <p className="whitespace-pre-wrap break-words text-left text-sm font-normal text-slate-700">
              {plainMessage(status.error as unknown as AppError)}
            </p>
          </div>
        ) : (
          "Failed to load app state. Try restarting Tamro."
        )}
      </div>
    );
  return status.data.setup_complete ? <>{children}</> : <SetupWizard />;
}

/**
 * Shows the sign-in screen until a user with a password is signed in. The
 * first screen after signing in is the dashboard, whatever address the page
 * was loaded at (the window's entry file, a reload on some screen).
 */
export function SignInGate({ children }: { children: ReactNode }) {
  const navigate = useNavigate();
  const user = useQuery({
    queryKey: keys.currentUser,
    queryFn: auth.current,
    refetchOnWindowFocus: false,
  });
  if (user.isPending) return <FullWindowLoading />;
  if (user.isError || !user.data || user.data.needs_password) return <SignInScreen onSignedIn={() => void navigate("/", { replace: true })} />;
  return <>{children}</>;
}
