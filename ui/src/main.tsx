import "./lib/zod";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { toast } from "sonner";
import { captureServeToken, currentTransport, setErrorNotifier } from "./lib/bridge";
import { installLinkHandler } from "./lib/platform";
import { App } from "./app/App";
import "./index.css";

// Take the serve token out of the address before the router reads it.
if (currentTransport().name === "serve") captureServeToken();
setErrorNotifier((title, description) => toast.error(title, { description }));
installLinkHandler();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
