// The page's entry: translations, the error hook, then the application into #root.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import "./theme.css";
import { initI18n } from "./i18n";
import { installErrorHook } from "./errorHook";
import { makeRouter } from "./router";
import { ToastProvider } from "./toast";

initI18n();
installErrorHook();

const router = makeRouter();
const queryClient = new QueryClient();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <ToastProvider>
        <RouterProvider router={router} />
      </ToastProvider>
    </QueryClientProvider>
  </StrictMode>,
);
