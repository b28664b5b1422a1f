import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeMokrel } from "../../test/fake-mokrel";
import { i18n, initI18n, switchLanguage } from "../../core/i18n";
import { ApiError, markTransportFailure } from "../../core/errors";
import type { User } from "../../core/account/account";

const h = vi.hoisted(() => ({
  auth: {
    user: null as User | null,
    loading: false,
    refresh: vi.fn(async () => null),
    login: vi.fn(),
    register: vi.fn(),
    logout: vi.fn(async () => {}),
    logoutAll: vi.fn(async () => {}),
  },
  account: {
    changeHandle: vi.fn(async (_: string) => ({})),
    changePassword: vi.fn(async (_: unknown) => {}),
    sendVerification: vi.fn(async () => {}),
    listDevices: async () => {
      if (h.devices instanceof Error) throw h.devices;
      return h.devices;
    },
  },
  devices: [] as unknown[] | Error,
  deleted: [] as string[],
  deleteFails: null as Error | null,
}));

vi.mock("../../core/account/AuthProvider", () => ({ useAuth: () => h.auth }));
vi.mock("../../core/account/account", () => h.account);
vi.mock("../../core/account/api", async (orig) => ({
  ...(await orig<typeof import("../../core/account/api")>()),
  apiJson: vi.fn(async (path: string, opts?: { method?: string }) => {
    if (opts?.method === "DELETE") {
      if (h.deleteFails) throw h.deleteFails;
      h.deleted.push(path);
      return null;
    }
    if (h.devices instanceof Error) throw h.devices;
    return h.devices;
  }),
}));

import { ProfileScreen, SUCCESS_CLOSE_MS } from "./ProfileScreen";

const ME = "c0ffee".padEnd(64, "0");
const withPassword: User = {
  handle: "max_power",
  email: "max@example.com",
  role: "user",
  emailVerified: false,
  createdAt: "2026-03-01T10:00:00Z",
  googleLinked: false,
  hasPassword: true,
};

function show(user: User | null = withPassword) {
  h.auth.user = user;
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <ProfileScreen />
    </QueryClientProvider>,
  );
}

beforeAll(() => initI18n());
beforeEach(() => {
  vi.clearAllMocks();
  h.devices = [];
  h.deleted = [];
  h.deleteFails = null;
  installFakeMokrel({ device_id: () => ME });
});
afterEach(() => vi.useRealTimers());

describe("handle", () => {
  it.each(["max_power", "  max_power  "])("saving %j unchanged sends nothing and closes the editor", async (typed) => {
    const user = userEvent.setup({ delay: null });
    show();
    await user.click(screen.getByRole("button", { name: "Edit handle" }));
    const input = screen.getByRole("textbox", { name: "Handle" });
    expect(input).toHaveFocus();
    await user.clear(input);
    await user.type(input, typed);
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(h.account.changeHandle).not.toHaveBeenCalled();
    expect(screen.queryByRole("textbox", { name: "Handle" })).toBeNull();
  });

  it.each<[string, string, string]>([
    ["a taken handle", "handle_taken", "That handle is already taken."],
    ["a refused handle", "invalid_handle", "Handle: 3–24 chars, letters/numbers/underscore only."],
    ["any code the service answers is said by its sentence", "rate_limited", "Too many requests — try again"],
    ["a code nobody knows gets the generic sentence", "account_frozen", "Something went wrong."],
  ])("%s keeps the editor open with its text", async (_, code, text) => {
    h.account.changeHandle.mockRejectedValueOnce(new ApiError(409, { error: code }));
    const user = userEvent.setup({ delay: null });
    show();
    await user.click(screen.getByRole("button", { name: "Edit handle" }));
    const input = screen.getByRole("textbox", { name: "Handle" });
    await user.clear(input);
    await user.type(input, " taken_one ");
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(h.account.changeHandle).toHaveBeenCalledWith("taken_one");
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(screen.getByRole("textbox", { name: "Handle" })).toBeInTheDocument();
    expect(h.auth.refresh).not.toHaveBeenCalled();
  });

  it("a new handle is sent, the user refreshed and the editor closed", async () => {
    const user = userEvent.setup({ delay: null });
    show();
    await user.click(screen.getByRole("button", { name: "Edit handle" }));
    await user.clear(screen.getByRole("textbox", { name: "Handle" }));
    await user.type(screen.getByRole("textbox", { name: "Handle" }), "max_2{Enter}");
    await waitFor(() => expect(h.auth.refresh).toHaveBeenCalled());
    expect(h.account.changeHandle).toHaveBeenCalledWith("max_2");
    expect(screen.queryByRole("textbox", { name: "Handle" })).toBeNull();
  });
});

describe("password", () => {
  const open = async (user: ReturnType<typeof userEvent.setup>) =>
    user.click(screen.getByRole("button", { name: "Change password" }));

  it("an account without a password shows no current field and sends only the new one", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    show({ ...withPassword, hasPassword: false, googleLinked: true });
    expect(screen.getByText("You signed in with Google — set a password to also use email login.")).toBeInTheDocument();
    await open(user);
    expect(screen.queryByLabelText("Current password")).toBeNull();
    await user.type(screen.getByLabelText("New password"), "brand-new-1");
    await user.type(screen.getByLabelText("Confirm new password"), "brand-new-1");
    await user.click(screen.getByRole("button", { name: "Update password" }));
    expect(h.account.changePassword).toHaveBeenCalledWith({ newPassword: "brand-new-1" });
    expect(await screen.findByText("Password updated. Other devices were signed out.")).toBeInTheDocument();
    await act(async () => void vi.advanceTimersByTime(SUCCESS_CLOSE_MS));
    expect(screen.queryByLabelText("New password")).toBeNull();
    expect(h.auth.refresh).toHaveBeenCalled();
  });

  it.each<[string, string, string, string]>([
    ["seven characters", "1234567", "1234567", "Password needs at least 8 characters."],
    ["a confirmation that differs", "12345678", "12345679", "Passwords don't match."],
  ])("%s is refused before anything is sent", async (_, next, confirm, text) => {
    const user = userEvent.setup({ delay: null });
    show();
    await open(user);
    await user.type(screen.getByLabelText("Current password"), "old-pass-1");
    await user.type(screen.getByLabelText("New password"), next);
    await user.type(screen.getByLabelText("Confirm new password"), confirm);
    await user.click(screen.getByRole("button", { name: "Update password" }));
    expect(h.account.changePassword).not.toHaveBeenCalled();
    if (next.length >= 8) expect(screen.getByRole("alert")).toHaveTextContent(text);
  });

  it("a wrong current password shows its text", async () => {
    h.account.changePassword.mockRejectedValueOnce(new ApiError(400, { error: "invalid_current_password" }));
    const user = userEvent.setup({ delay: null });
    show();
    await open(user);
    await user.type(screen.getByLabelText("Current password"), "wrong-one");
    await user.type(screen.getByLabelText("New password"), "12345678");
    await user.type(screen.getByLabelText("Confirm new password"), "12345678");
    await user.click(screen.getByRole("button", { name: "Update password" }));
    expect(h.account.changePassword).toHaveBeenCalledWith({ currentPassword: "wrong-one", newPassword: "12345678" });
    expect(await screen.findByRole("alert")).toHaveTextContent("Current password is incorrect.");
  });
});

describe("e-mail status", () => {
  it.each<[string, () => void, string | null]>([
    ["a sent e-mail replaces the button by the hint", () => {}, "Sent — check your inbox."],
    [
      "a failed one is said and brings the button back",
      () => {
        h.account.sendVerification.mockRejectedValueOnce(down());
      },
      null,
    ],
  ])("%s", async (_, arrange, hint) => {
    arrange();
    const user = userEvent.setup({ delay: null });
    show();
    await user.click(screen.getByRole("button", { name: "Resend" }));
    if (hint) expect(await screen.findByText(hint)).toBeInTheDocument();
    else {
      expect(await screen.findByRole("alert")).toHaveTextContent("Can't reach the mokrel account service.");
      expect(screen.getByRole("button", { name: "Resend" })).toBeEnabled();
    }
  });
});

// The web view's own error for a request that reached no server, as the account client marks it.
function down(): Error {
  const e = new TypeError("Load failed");
  markTransportFailure(e);
  return e;
}

describe("devices", () => {
  const now = Date.now();
  const rows = () => [
    { deviceId: ME, ua: "Mozilla/5.0 (Windows NT 10.0)", lastSeen: now, current: true },
    { deviceId: "other/1", ua: "Mozilla/5.0 (X11; Linux)", lastSeen: now - 3 * 3600_000, current: false },
  ];

  it("lists each device with its name, tag and hint", async () => {
    h.devices = rows();
    show();
    const first = await screen.findByText("Windows PC");
    const row = first.closest(".profile-device") as HTMLElement;
    expect(within(row).getByText("this device")).toBeInTheDocument();
    expect(within(row).getByText("active now")).toBeInTheDocument();
    expect(screen.getByText("Device")).toBeInTheDocument();
    expect(screen.getByText("active 3h ago")).toBeInTheDocument();
  });

  it("signing out another device reloads the list", async () => {
    h.devices = rows();
    const user = userEvent.setup({ delay: null });
    show();
    const other = (await screen.findByText("Device")).closest(".profile-device") as HTMLElement;
    h.devices = rows().slice(0, 1);
    await user.click(within(other).getByRole("button", { name: "Sign out" }));
    await waitFor(() => expect(screen.queryByText("Device")).toBeNull());
    expect(h.deleted).toEqual(["/auth/devices/other%2F1"]);
    expect(h.auth.logout).not.toHaveBeenCalled();
  });

  it("signing out this device signs the operator out", async () => {
    h.devices = rows();
    const user = userEvent.setup({ delay: null });
    show();
    const mine = (await screen.findByText("Windows PC")).closest(".profile-device") as HTMLElement;
    await user.click(within(mine).getByRole("button", { name: "Sign out" }));
    await waitFor(() => expect(h.auth.logout).toHaveBeenCalled());
    expect(h.deleted).toEqual([`/auth/devices/${ME}`]);
  });

  it("a refused sign-out is said above the list, and said again when the language changes", async () => {
    h.devices = rows();
    h.deleteFails = new ApiError(404, { error: "device_not_found" });
    const user = userEvent.setup({ delay: null });
    show();
    const other = (await screen.findByText("Device")).closest(".profile-device") as HTMLElement;
    await user.click(within(other).getByRole("button", { name: "Sign out" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("That device is no longer signed in.");
    expect(within(other).getByRole("button", { name: "Sign out" })).toBeEnabled();
    try {
      await act(() => switchLanguage(i18n, "de"));
      expect(screen.getByRole("alert")).toHaveTextContent("Das Gerät ist nicht mehr angemeldet.");
      await act(() => switchLanguage(i18n, "ru"));
      expect(screen.getByRole("alert")).toHaveTextContent("Устройство уже вышло из аккаунта.");
    } finally {
      await act(() => switchLanguage(i18n, "en"));
    }
  });

  it.each<[string, unknown[] | Error, string, string | null]>([
    ["an empty list", [], "No devices yet.", null],
    [
      "a failed list keeps Loading… under the error",
      new ApiError(500, "<html>"),
      "Loading…",
      "The account service answered with an error (HTTP 500). Try again in a moment.",
    ],
    ["the service down is said as such", down(), "Loading…", "Can't reach the mokrel account service."],
  ])("%s", async (_, list, text, alert) => {
    h.devices = list;
    show();
    expect(await screen.findByText(text)).toBeInTheDocument();
    if (alert !== null) expect(await screen.findByRole("alert")).toHaveTextContent(alert);
  });
});

it("without a signed-in user shows only Loading…", () => {
  show(null);
  expect(screen.getByText("Loading…")).toBeInTheDocument();
  expect(screen.queryByText("Profile")).toBeNull();
});
