// The page's entry: translations (the current language only) and, beside them, the first check
// of the stored sign-in; the error hook, then the application into #root.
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
import { fetchCurrentUser } from "../core/account/account";
import { startStep } from "../core/startTrace";

startStep("script");
// The stored sign-in is checked while the translations load, not after the first render.
const firstCheck = fetchCurrentUser();
// Its failure is the provider's to handle once it has mounted, not an unhandled rejection before.
firstCheck.catch(() => {});
// The sidecar port is known before any screen asks the sidecar.
const ready = Promise.all([
  initI18n().then(
    () => startStep("i18n"),
    () => undefined,
  ),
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
          <AuthProvider firstCheck={firstCheck}>
            <RouterProvider router={router} />
          </AuthProvider>
        </ToastProvider>
      </QueryClientProvider>
    </StrictMode>,
  );
});
