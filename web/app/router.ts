import { createRouter } from "@tanstack/react-router";
import { routeTree } from "./routeTree";

export function makeRouter() {
  return createRouter({ routeTree });
}

declare module "@tanstack/react-router" {
  interface Register {
    router: ReturnType<typeof makeRouter>;
  }
}
