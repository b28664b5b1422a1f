// Query keys. Every key starts with the area it belongs to, so that invalidating the area's
// first element (`["settings"]`, `["players"]`) reaches all of its queries:
//   [area]                       everything of the area
//   [area, "list", filters?]     lists
//   [area, "detail", id]         one record
// Screens add their area here rather than writing keys by hand.
export const queryKeys = {
  settings: { all: ["settings"] as const },
  installation: { all: ["installation"] as const },
  auth: { all: ["auth"] as const, me: ["auth", "me"] as const },
  /** What a screen reads of the sidecar: ["sidecar", feature, what]. */
  sidecar: {
    all: ["sidecar"] as const,
    of: (feature: string, what: string) => ["sidecar", feature, what] as const,
  },
  area: (area: string) => ({
    all: [area] as const,
    list: (filters?: unknown) =>
      filters === undefined ? ([area, "list"] as const) : ([area, "list", filters] as const),
    detail: (id: string) => [area, "detail", id] as const,
  }),
};
