// The page's entry: translations (the current language first), the error hook, then the
// application into #root.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import "./theme.css";
import { initI18n } from "../core/i18n";
import { installErrorHook } from "../core/errorHook";
import { makeRouter } from "./router";
import { queryClient } from "../core/query/queryClient";
import { ToastProvider } from "../ui/toast";
import { AuthProvider } from "../core/account/AuthProvider";
import { initAnalytics } from "../core/analytics";
import { loadSidecarPort } from "../core/sidecar";

// The sidecar port is known before any screen asks the sidecar.
const ready = Promise.all([initI18n().catch(() => undefined), loadSidecarPort()]);
installErrorHook();
void initAnalytics();

const router = makeRouter();

void ready.then(() => {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <ToastProvider>
          <AuthProvider>
            <RouterProvider router={router} />
          </AuthProvider>
        </ToastProvider>
      </QueryClientProvider>
    </StrictMode>,
  );
});
