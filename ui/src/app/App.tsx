import { useState } from "react";
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "react-router/dom";
import { Toaster } from "sonner";
import { createQueryClient } from "./queryClient";
import { createAppRouter } from "./router";

export function App() {
  const [queryClient] = useState(createQueryClient);
  const [router] = useState(createAppRouter);
  return (
    <QueryClientProvider client={queryClient}>
      <RouterProvider router={router} />
      {/* Top right, but below the page header's rule, so a notice never lies
          over the header's action buttons while it shows. */}
      <Toaster position="top-right" offset={{ top: "96px", right: "24px" }} theme="light" richColors closeButton />
    </QueryClientProvider>
  );
}
