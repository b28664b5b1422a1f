// PLACEHOLDER until the account client lands on main.
export interface ApiOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: unknown;
  skipAuth?: boolean;
  skipRefresh?: boolean;
}
export class ApiError extends Error {
  override name = "ApiError";
  constructor(readonly status: number, readonly body: unknown) {
    super(body && typeof body === "object" && typeof (body as { error?: unknown }).error === "string"
      ? (body as { error: string }).error : `HTTP ${status}`);
  }
}
export declare function apiFetch(path: string, opts?: ApiOptions): Promise<Response>;
export declare function apiJson<T = unknown>(path: string, opts?: ApiOptions): Promise<T>;
