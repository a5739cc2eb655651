// One save at a time for a form's mutation.
//
// The query library tells a screen that its save has started a moment after
// the save call, so the save button is still enabled for a second click or a
// second Enter in that moment. `useSaveOnce` marks the save as running the
// instant it starts and drops further calls until it has succeeded or failed,
// so one click, however doubled, sends the document once.
import { useRef } from "react";
import type { MutateOptions, UseMutationResult } from "@tanstack/react-query";

export function useSaveOnce<TData, TError, TVariables, TContext>(
  m: UseMutationResult<TData, TError, TVariables, TContext>,
): UseMutationResult<TData, TError, TVariables, TContext> {
  const running = useRef(false);
  type Options = MutateOptions<TData, TError, TVariables, TContext>;
  const send = m.mutate as (variables: TVariables, options?: Options) => void;
  const mutate = (variables: TVariables, options?: Options) => {
    if (running.current) return;
    running.current = true;
    send(variables, {
      ...options,
      onSettled: (...settled) => {
        running.current = false;
        options?.onSettled?.(...settled);
      },
    });
  };
  return { ...m, mutate: mutate as typeof m.mutate } as UseMutationResult<TData, TError, TVariables, TContext>;
}
