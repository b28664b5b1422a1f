// The page's entry: translations (the current language first), the error hook, then the
// application into #root.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import "./theme.css";
import { initI18n } from "./i18n";
import { installErrorHook } from "./errorHook";
import { makeRouter } from "./router";
import { queryClient } from "./query/queryClient";
import { ToastProvider } from "./toast";
import { AuthProvider } from "./account/AuthProvider";
import { initAnalytics } from "./analytics";
import { loadSidecarPort } from "./sidecarUrl";
import { startStep } from "./startTrace";

startStep("script");
// The sidecar port is known before any screen asks the sidecar.
const ready = Promise.all([
  initI18n().then(() => startStep("i18n"), () => undefined),
  loadSidecarPort().then(() => startStep("sidecar port")),
]);
installErrorHook();
void initAnalytics();

const router = makeRouter();

void ready.then(() => {
  startStep("render");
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
