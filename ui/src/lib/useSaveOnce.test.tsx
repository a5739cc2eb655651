// @vitest-environment jsdom
import { QueryClient, QueryClientProvider, useMutation } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { useSaveOnce } from "./useSaveOnce";

function harness(write: (n: number) => Promise<number>) {
  const client = new QueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return renderHook(() => useSaveOnce(useMutation({ mutationFn: write })), { wrapper });
}

describe("useSaveOnce", () => {
  it("sends a doubled save once, and the next save after the first has settled, whether it succeeded or failed", async () => {
    const sent: number[] = [];
    let finish: (() => void)[] = [];
    const { result } = harness(
      (n) =>
        new Promise((resolve, reject) => {
          sent.push(n);
          finish.push(() => (n < 0 ? reject(new Error("refused")) : resolve(n)));
        }),
    );
    act(() => {
      result.current.mutate(-1);
      result.current.mutate(-2); // the second click, before any re-render
    });
    await waitFor(() => expect(finish).toHaveLength(1));
    await act(async () => finish[0]());
    await waitFor(() => expect(result.current.isError).toBe(true));
    expect(sent).toEqual([-1]);
    finish = [];
    act(() => result.current.mutate(3));
    await waitFor(() => expect(sent).toEqual([-1, 3]));
    await act(async () => finish[0]());
    await waitFor(() => expect(result.current.data).toBe(3));
  });
});
