import { invoke } from "../lib/bridge";

/** Reply of get_setup_status. */
export interface SetupStatus {
  setup_complete: boolean;
  branch_id: string | null;
  branch_name: string | null;
}

export const setupStatusKey = ["setup-status"] as const;

export function getSetupStatus(): Promise<SetupStatus> {
  return invoke<SetupStatus>("get_setup_status");
}
