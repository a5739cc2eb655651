import "./lib/zod";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { toast } from "sonner";
import { captureServeToken, currentTransport, KEY_MISSING_PATH, noticeOptions, setErrorNotifier } from "./lib/bridge";
import { installLinkHandler } from "./lib/platform";
import { App } from "./app/App";
import "./index.css";

// Take the serve token out of the address before the router reads it. A tab
// opened without it can ask nothing of the server: the server's own page says
// which address to open instead.
const keyless = currentTransport().name === "serve" && captureServeToken() === null;
if (keyless) {
  window.location.replace(KEY_MISSING_PATH);
} else {
  if (currentTransport().name === "window") document.documentElement.dataset.host = "window";
  setErrorNotifier((title, description, error) => toast.error(title, { description, ...noticeOptions(error) }));
  installLinkHandler();
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
