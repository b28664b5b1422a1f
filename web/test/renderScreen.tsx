// Renders a screen with the page's query cache, for tests of the event-data screens.
import { render } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ReactElement } from "react";
import { queryClient } from "../core/query/queryClient";

export function renderScreen(ui: ReactElement) {
  queryClient.clear();
  return render(<QueryClientProvider client={queryClient}>{ui}</QueryClientProvider>);
}
