import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeMokrel, type FakeMokrel } from "../../test/fake-mokrel";
import { i18n, initI18n, switchLanguage } from "../../core/i18n";
import { accountReplyFailure, ApiError, markTransportFailure } from "../../core/errors";
import { rememberSignedIn } from "../../core/account/signedInBefore";

const h = vi.hoisted(() => ({
  settingsProblem: undefined as { keptAside: string | null } | undefined,
  navigate: vi.fn(async (_: unknown) => {}),
  auth: {
    user: null,
    loading: false,
    refresh: vi.fn(async () => null),
    login: vi.fn(async (_: unknown) => ({})),
    register: vi.fn(async (_: unknown) => ({})),
    logout: vi.fn(async () => {}),
    logoutAll: vi.fn(async () => {}),
  },
  account: {
    exchangeGooglePickup: vi.fn(async (_: string) => ({})),
    requestPasswordReset: vi.fn(async (_: string) => {}),
    googleStartUrl: (loopback: string) =>
      `http://127.0.0.1:9950/auth/google/start?device=app&loopback=${encodeURIComponent(loopback)}`,
  },
}));

vi.mock("@tanstack/react-router", () => ({
  useNavigate: () => h.navigate,
  Link: ({ to, children, className }: { to: string; children: React.ReactNode; className?: string }) => (
    <a href={to} className={className}>
      {children}
    </a>
  ),
}));
vi.mock("../../core/account/AuthProvider", () => ({ useAuth: () => h.auth }));
vi.mock("../../core/account/account", () => h.account);
vi.mock("../../core/query/settings", () => ({ useSettingsProblem: () => ({ data: h.settingsProblem }) }));

import { LoginScreen } from "./LoginScreen";
import { SignupScreen } from "./SignupScreen";
import { ForgotPasswordScreen } from "./ForgotPasswordScreen";
import { GOOGLE_WAIT_MS, PICKUP_ERROR_EVENT, PICKUP_EVENT } from "./useGoogleSignIn";

beforeAll(() => initI18n());

let fake: FakeMokrel;
beforeEach(() => {
  vi.clearAllMocks();
  fake = installFakeMokrel({
    start_google_oauth_listener: () => "http://127.0.0.1:40123/cb/tok",
    "plugin:shell|open": () => null,
    "plugin:window|start_dragging": () => null,
  });
});
afterEach(() => vi.useRealTimers());

// A failure the account client marks as a request that never reached the service.
function unreached(): Error {
  const e = new TypeError("Load failed");
  markTransportFailure(e);
  return e;
}

const field = (name: string) => document.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
const listenersReady = () => waitFor(() => expect(fake.listeners(PICKUP_EVENT)).toBe(1));

describe("sign-in", () => {
  it("says that a settings.json that was no file was kept aside, and where", () => {
    h.settingsProblem = { keptAside: "/data/settings.json.unreadable-1" };
    try {
      render(<LoginScreen />);
      expect(screen.getByTestId("settings-kept-aside")).toHaveTextContent(
        "settings.json was not a file (a folder or another kind of entry stood in its place). It is kept as /data/settings.json.unreadable-1, and mokrel started from the default settings.",
      );
    } finally {
      h.settingsProblem = undefined;
    }
  });

  it("says that an unreadable saved sign-in was kept aside, and where", () => {
    Object.assign(h.auth, { authFileKeptAside: "/data/auth.json.unreadable-1" });
    try {
      render(<LoginScreen />);
      expect(screen.getByTestId("auth-kept-aside")).toHaveTextContent(
        "The saved sign-in could not be read, so you are signed out. The file is kept as /data/auth.json.unreadable-1; sign in again.",
      );
    } finally {
      Object.assign(h.auth, { authFileKeptAside: null });
    }
  });

  it.each<[string, boolean, string, string]>([
    ["a first start greets a newcomer", false, "Welcome to mokrel", "Sign in, or create an account to get started"],
    ["after a sign-in on this machine", true, "Welcome back", "Sign in to your mokrel account"],
  ])("%s", (_, before, title, subtitle) => {
    localStorage.clear();
    if (before) rememberSignedIn();
    render(<LoginScreen />);
    expect(screen.getByRole("heading", { name: title })).toBeTruthy();
    expect(screen.getByText(subtitle)).toBeTruthy();
  });

  it("sends the e-mail trimmed and lower-cased, then opens /", async () => {
    const user = userEvent.setup({ delay: null });
    render(<LoginScreen />);
    await user.type(field("email"), "  Ana@Example.COM ");
    await user.type(field("password"), " pass word ");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    expect(h.auth.login).toHaveBeenCalledWith({ email: "ana@example.com", password: " pass word " });
    expect(h.navigate).toHaveBeenCalledWith({ to: "/" });
  });

  const generic = "Something went wrong. The details are in the app log.";
  it.each<[string, unknown, string]>([
    ["a known code shows its text", new ApiError(401, { error: "invalid_credentials" }), "Wrong email or password."],
    ["an unknown code gets the generic sentence", new ApiError(423, { error: "account_frozen" }), generic],
    [
      "a reply whose error is not a text is said by its status",
      new ApiError(400, { error: { why: "x" } }),
      "The account service answered with an error (HTTP 400). Try again in a moment.",
    ],
    [
      "a gateway's 502 page",
      new ApiError(502, "<html>Bad Gateway</html>"),
      "The account service answered with an error (HTTP 502). Try again in a moment.",
    ],
    [
      "a 200 without tokens (a portal's page)",
      accountReplyFailure(200),
      "Something other than the mokrel account service answered (HTTP 200). Try again in a moment.",
    ],
    ["a service that was never reached", unreached(), "Can't reach the mokrel account service."],
    ["any other failure", new TypeError("Load failed"), generic],
  ])("%s", async (_, failure, shown) => {
    h.auth.login.mockRejectedValueOnce(failure);
    const user = userEvent.setup({ delay: null });
    render(<LoginScreen />);
    await user.type(field("email"), "ana@example.com");
    await user.type(field("password"), "x");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(shown);
    expect(h.navigate).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Sign in" })).toBeEnabled();
  });

  it("a shown refusal is said again in the language chosen after it", async () => {
    h.auth.login.mockRejectedValueOnce(new ApiError(429, { error: "login_rate_limit" }));
    const user = userEvent.setup({ delay: null });
    render(<LoginScreen />);
    await user.type(field("email"), "ana@example.com");
    await user.type(field("password"), "x");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Too many attempts — try again in a few minutes.");
    try {
      await act(() => switchLanguage(i18n, "ru"));
      expect(screen.getByRole("alert")).toHaveTextContent("Слишком много попыток — попробуйте через несколько минут.");
    } finally {
      await act(() => switchLanguage(i18n, "en"));
    }
  });

  it("covers the page with the splash while signing in", async () => {
    let finish!: () => void;
    h.auth.login.mockImplementationOnce(() => new Promise((r) => (finish = () => r({}))));
    const user = userEvent.setup({ delay: null });
    render(<LoginScreen />);
    await user.type(field("email"), "ana@example.com");
    await user.type(field("password"), "x");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    expect(screen.getByRole("status", { name: "Signing in" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Signing in…" })).toBeDisabled();
    await act(async () => finish());
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("a malformed e-mail sends nothing", async () => {
    render(<LoginScreen />);
    fireEvent.change(field("email"), { target: { value: "ana@" } });
    fireEvent.change(field("password"), { target: { value: "x" } });
    fireEvent.submit(field("email").form!);
    expect(h.auth.login).not.toHaveBeenCalled();
  });
});

describe("sign-up", () => {
  it("suggests max_power_1 from Max.Power+1 and keeps an edited handle", async () => {
    const user = userEvent.setup({ delay: null });
    render(<SignupScreen />);
    await user.type(field("email"), "Max.Power+1@Example.com");
    await user.tab();
    expect(field("handle")).toHaveValue("max_power_1");
    await user.clear(field("handle"));
    await user.type(field("handle"), "maxp");
    await user.click(field("email"));
    await user.tab();
    expect(field("handle")).toHaveValue("maxp");
    await user.type(field("password"), "12345678");
    await user.click(screen.getByRole("button", { name: "Create account" }));
    expect(h.auth.register).toHaveBeenCalledWith({
      email: "max.power+1@example.com",
      password: "12345678",
      handle: "maxp",
    });
  });

  it("a suggested handle of two characters blocks the form until it is lengthened", async () => {
    const user = userEvent.setup({ delay: null });
    render(<SignupScreen />);
    await user.type(field("email"), "al@example.com");
    await user.tab();
    expect(field("handle")).toHaveValue("al");
    await user.type(field("password"), "12345678");
    fireEvent.submit(field("email").form!);
    expect(h.auth.register).not.toHaveBeenCalled();
    await user.type(field("handle"), "alx");
    fireEvent.submit(field("email").form!);
    expect(h.auth.register).toHaveBeenCalledTimes(1);
  });

  // The form's own refusals are the page's, in the operator's language: the web view's own
  // bubbles (English only) are off.
  it.each<[string, { email: string; handle: string; password: string }, string, string]>([
    [
      "a handle with a dot",
      { email: "ana@example.com", handle: "an.a", password: "12345678" },
      "Handle: 3–24 chars, letters/numbers/underscore only.",
      "Benutzername: 3–24 Zeichen, nur Buchstaben, Ziffern und Unterstrich.",
    ],
    [
      "a short password",
      { email: "ana@example.com", handle: "ana", password: "1234" },
      "Password needs at least 8 characters.",
      "Das Passwort braucht mindestens 8 Zeichen.",
    ],
    [
      "an e-mail without its domain",
      { email: "ana@", handle: "ana", password: "12345678" },
      "Email looks invalid.",
      "Die E-Mail-Adresse sieht ungültig aus.",
    ],
    [
      "an empty field",
      { email: "ana@example.com", handle: "ana", password: "" },
      "Fill in every field.",
      "Fülle alle Felder aus.",
    ],
  ])("%s is refused in the page's words", async (_, f, en, de) => {
    const user = userEvent.setup({ delay: null });
    render(<SignupScreen />);
    expect(field("email").form!.noValidate).toBe(true);
    for (const [name, value] of Object.entries(f)) if (value) await user.type(field(name), value);
    await user.click(screen.getByRole("button", { name: "Create account" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(en);
    expect(h.auth.register).not.toHaveBeenCalled();
    try {
      await act(() => switchLanguage(i18n, "de"));
      expect(screen.getByRole("alert")).toHaveTextContent(de);
    } finally {
      await act(() => switchLanguage(i18n, "en"));
    }
  });

  it("a handle typed after the suggestion replaces it, by Tab or by click", async () => {
    const user = userEvent.setup({ delay: null });
    render(<SignupScreen />);
    await user.type(field("email"), "newcomer@example.com");
    await user.tab();
    expect(field("handle")).toHaveValue("newcomer");
    await user.keyboard("newcomer");
    expect(field("handle")).toHaveValue("newcomer");
    await user.keyboard("_x");
    expect(field("handle")).toHaveValue("newcomer_x");

    await user.clear(field("handle"));
    await user.click(field("email"));
    await user.tab();
    await user.click(field("handle"));
    await user.keyboard("nc");
    expect(field("handle")).toHaveValue("nc");
  });

  it("a taken handle shows its text", async () => {
    h.auth.register.mockRejectedValueOnce(new ApiError(409, { error: "handle_taken" }));
    const user = userEvent.setup({ delay: null });
    render(<SignupScreen />);
    await user.type(field("email"), "ana@example.com");
    await user.type(field("handle"), "ana");
    await user.type(field("password"), "12345678");
    await user.click(screen.getByRole("button", { name: "Create account" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("That handle is already taken.");
  });
});

describe("password reset", () => {
  it.each<[string, () => Promise<void>]>([
    ["a sent request", async () => {}],
    ["a failed request", async () => Promise.reject(new TypeError("Load failed"))],
  ])("%s reads as sent", async (_, reply) => {
    h.account.requestPasswordReset.mockImplementationOnce(reply);
    const user = userEvent.setup({ delay: null });
    render(<ForgotPasswordScreen />);
    await user.type(field("email"), " Ana@Example.com");
    await user.click(screen.getByRole("button", { name: "Send reset link" }));
    expect(
      await screen.findByText("If an account exists for that email, you'll receive a reset link shortly."),
    ).toBeInTheDocument();
    expect(h.account.requestPasswordReset).toHaveBeenCalledWith("ana@example.com");
    expect(document.querySelector("input")).toBeNull();
    expect(screen.getByRole("link", { name: "← Back to sign in" })).toHaveAttribute("href", "/login");
  });
});

describe("Google sign-in", () => {
  it("opens the start page with the listener address, then signs in on the pickup", async () => {
    const user = userEvent.setup({ delay: null });
    render(<LoginScreen />);
    await listenersReady();
    await user.click(screen.getByRole("button", { name: "Continue with Google" }));
    const opened = fake.calls.find((c) => c.cmd === "plugin:shell|open");
    expect(opened?.args?.path).toBe(
      "http://127.0.0.1:9950/auth/google/start?device=app&loopback=http%3A%2F%2F127.0.0.1%3A40123%2Fcb%2Ftok",
    );
    expect(screen.getByRole("status", { name: "Waiting for Google" })).toBeInTheDocument();
    await act(async () => fake.emit(PICKUP_EVENT, "pk_123"));
    expect(h.account.exchangeGooglePickup).toHaveBeenCalledWith("pk_123");
    expect(h.auth.refresh).toHaveBeenCalled();
    expect(h.navigate).toHaveBeenCalledWith({ to: "/" });
  });

  it("a pickup that arrives on the sign-up screen signs in from there", async () => {
    render(<SignupScreen />);
    await listenersReady();
    await act(async () => fake.emit(PICKUP_EVENT, "pk_9"));
    expect(h.account.exchangeGooglePickup).toHaveBeenCalledWith("pk_9");
    expect(h.navigate).toHaveBeenCalledWith({ to: "/" });
  });

  it.each<[string, () => void, string]>([
    [
      "an exchange refused with a code is said by its sentence",
      () => h.account.exchangeGooglePickup.mockRejectedValueOnce(new ApiError(400, { error: "pickup_code_expired" })),
      "The Google sign-in took too long. Start it again.",
    ],
    [
      "an exchange that fails without a code",
      () => h.account.exchangeGooglePickup.mockRejectedValueOnce(new TypeError("Load failed")),
      "The Google sign-in couldn’t be completed. Try again.",
    ],
  ])("%s", async (_, arrange, shown) => {
    arrange();
    const user = userEvent.setup({ delay: null });
    render(<LoginScreen />);
    await listenersReady();
    await user.click(screen.getByRole("button", { name: "Continue with Google" }));
    await act(async () => fake.emit(PICKUP_EVENT, "pk"));
    expect(await screen.findByRole("alert")).toHaveTextContent(new RegExp(`^${shown}$`));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByRole("button", { name: "Continue with Google" })).toBeEnabled();
  });

  it.each<[string, () => void, string]>([
    [
      "a listener that cannot start",
      () =>
        fake.on("start_google_oauth_listener", () => {
          throw { error: "bind: address in use", code: "google.listener_failed", values: {} };
        }),
      "The Google sign-in couldn’t start: the program couldn’t wait for the browser’s answer.",
    ],
    [
      "a browser that cannot open",
      () =>
        fake.on("plugin:shell|open", () => {
          throw new Error("no browser");
        }),
      "The browser couldn’t be opened for the Google sign-in.",
    ],
  ])("%s ends the wait", async (_, arrange, shown) => {
    arrange();
    const user = userEvent.setup({ delay: null });
    render(<LoginScreen />);
    await user.click(screen.getByRole("button", { name: "Continue with Google" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(shown);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it.each<[string, unknown, string]>([
    [
      "the listener's expiry",
      { error: "sign-in expired", code: "google.expired" },
      "Google sign-in timed out. Try again.",
    ],
    [
      "a callback without its code",
      { error: "missing_pickup", code: "google.missing_pickup" },
      "The browser came back without a sign-in code. Try again.",
    ],
    ["a payload without a code", "listener expired", "The Google sign-in couldn’t be completed. Try again."],
  ])("a pickup error event ends the wait: %s, said in the operator's words", async (_, payload, shown) => {
    const user = userEvent.setup({ delay: null });
    render(<LoginScreen />);
    await listenersReady();
    await user.click(screen.getByRole("button", { name: "Continue with Google" }));
    act(() => fake.emit(PICKUP_ERROR_EVENT, payload));
    expect(screen.getByRole("alert")).toHaveTextContent(shown);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("hands the listener the texts of the browser's page in the operator's language", async () => {
    const user = userEvent.setup({ delay: null });
    try {
      await switchLanguage(i18n, "de");
      render(<LoginScreen />);
      await user.click(screen.getByRole("button", { name: "Weiter mit Google" }));
      const started = fake.calls.find((c) => c.cmd === "start_google_oauth_listener");
      expect(started?.args).toEqual({
        page: {
          lang: "de",
          signedIn: "Angemeldet",
          closeTab: "Du kannst diesen Tab schließen und zu mokrel zurückkehren.",
          failed: "Anmeldung fehlgeschlagen",
          tryAgain: "Der Abholcode fehlt. Versuche es in der mokrel-App erneut.",
        },
      });
    } finally {
      await switchLanguage(i18n, "en");
    }
  });

  it("the wait can be cancelled, and gives up by itself after the listener's ten minutes", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<LoginScreen />);
    await user.click(screen.getByRole("button", { name: "Continue with Google" }));
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();

    await user.click(screen.getByRole("button", { name: "Continue with Google" }));
    await act(async () => void vi.advanceTimersByTime(GOOGLE_WAIT_MS - 1000));
    expect(screen.getByRole("status", { name: "Waiting for Google" })).toBeInTheDocument();
    await act(async () => void vi.advanceTimersByTime(1000));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByRole("alert")).toHaveTextContent("Google sign-in timed out. Try again.");
  });

  it("stops listening when the screen closes, also before the registration completed", async () => {
    const first = render(<LoginScreen />);
    first.unmount();
    await act(async () => {});
    expect(fake.listeners(PICKUP_EVENT) + fake.listeners(PICKUP_ERROR_EVENT)).toBe(0);

    const second = render(<SignupScreen />);
    await listenersReady();
    second.unmount();
    expect(fake.listeners(PICKUP_EVENT) + fake.listeners(PICKUP_ERROR_EVENT)).toBe(0);
  });
});
