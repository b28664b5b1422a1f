// The page's entry. Its first three imports start the first check of the stored sign-in, the
// fetch of the translations (the current language only) and the read of the sidecar's port while
// the rest of the page's code is evaluated; then the error hook, and the application into #root
// once the texts and the sidecar port are in and the router has its first location loaded, where
// the guards would send it when the check has answered by then (firstScreen.ts): the first render
// draws the screen.
import { firstCheck } from "./earlyCheck";
import { texts } from "./earlyTexts";
import { sidecarPort } from "./earlyPort";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import "./theme.css";
import { installErrorHook } from "../core/errorHook";
import { makeRouter } from "./router";
import { prepareFirstScreen } from "./firstScreen";
import { LAYOUTS } from "./routeTree";
import { queryClient } from "../core/query/queryClient";
import { ToastProvider } from "../ui/toast";
import { AuthProvider } from "../core/account/AuthProvider";
import { initAnalytics } from "../core/analytics";
import { startStep } from "../core/startTrace";

startStep("script");
// The sidecar port is known before any screen asks the sidecar.
const ready = Promise.all([texts, sidecarPort]);
installErrorHook();
void initAnalytics();

const router = makeRouter();
const firstScreen = prepareFirstScreen(router, firstCheck, LAYOUTS, ready);

void firstScreen.then(() => {
  startStep("render");
  // Not drawn inside flushSync: there every effect of the first screen (the shell's queries and
  // background starts among them) runs in the commit's own task, before the web view can paint
  // the screen; left to React, they run in a task after it.
  const root = createRoot(document.getElementById("root")!);
  root.render(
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
