// The account operations under /auth/, each reply checked against its shape here.
import { alog } from "../log";
import { apiBaseUrl, apiJson, apiReply } from "./api";
import { ApiError } from "../errors";
import { getDeviceId, type EarlyAccountAnswer } from "../native/services";
import { clearTokens, readTokens, writeTokens } from "./tokens";
import { filledText, listOf, maybe, num, open, orNull, v, withDefault } from "../replyShape";

/** The user record as the service returns it: its handle member makes it the service's; the members the front end reads have their types, the rest passes through. */
const userShape = open({
  id: maybe(v.string()),
  handle: v.nullable(v.string()),
  email: orNull(v.string()),
  role: orNull(v.string()),
  emailVerified: maybe(v.boolean()),
  createdAt: maybe(v.union([num(), v.string()])),
  googleLinked: maybe(v.boolean()),
  hasPassword: maybe(v.boolean()),
});
export type User = v.InferOutput<typeof userShape>;

const token = () => maybe(filledText());
/** A reply that signs in: the user, with the tokens when the service issues them. */
const authReplyShape = open({ user: userShape, accessToken: token(), refreshToken: token() });
export type AuthReply = v.InferOutput<typeof authReplyShape>;
/**
 * A reply that signs in (register, login, the Google exchange) as the service sends it: a user and
 * both tokens. Anything else (a portal's page answered 200, an empty reply) signs no one in and
 * is said as not the service's answer, so the form stays as it was.
 */
const signedInShape = open({
  user: userShape,
  accessToken: filledText(),
  refreshToken: filledText(),
});
/** GET /auth/me: the signed-in user (a refusal is a 401, never a reply without one). */
const meReplyShape = open({ user: userShape });

/** One signed-in device; an entry without its id is left out of the list. */
const deviceShape = open({
  deviceId: filledText(),
  ua: orNull(v.string()),
  lastSeen: withDefault(num(), 0),
  current: maybe(v.boolean()),
});
export type Device = v.InferOutput<typeof deviceShape>;

/** The devices signed in to this account. */
export const listDevices = (): Promise<Device[]> => apiReply(listOf(deviceShape), "/auth/devices", {});

/** Stores the reply's tokens when it carries both. */
export async function storeReplyTokens(reply: AuthReply | null | undefined): Promise<void> {
  if (reply?.accessToken && reply.refreshToken)
    await writeTokens({ accessToken: reply.accessToken, refreshToken: reply.refreshToken });
}

export interface RegisterFields {
  email: string;
  handle: string;
  password: string;
}

export async function registerAccount(fields: RegisterFields): Promise<User> {
  const reply = await apiReply(signedInShape, "/auth/register", {
    body: { ...fields, device: "app" },
    skipAuth: true,
  });
  await storeReplyTokens(reply);
  return reply.user;
}

export interface LoginFields {
  email: string;
  password: string;
}

export async function loginAccount(fields: LoginFields): Promise<User> {
  const reply = await apiReply(signedInShape, "/auth/login", {
    body: { ...fields, device: "app" },
    skipAuth: true,
  });
  await storeReplyTokens(reply);
  alog("auth", `signed in as @${reply.user.handle} (${reply.user.role})`);
  return reply.user;
}

/** Ends the local sign-in at once; the service is told without waiting. */
export async function logoutAccount(): Promise<void> {
  alog("auth", "signed out");
  let refreshToken: string | null;
  try {
    refreshToken = (await readTokens())?.refreshToken ?? null;
  } catch {
    refreshToken = null;
  }
  if (refreshToken)
    apiJson("/auth/logout", { body: { refreshToken }, skipAuth: true, skipRefresh: true }).catch(() => {});
  await clearTokens().catch(() => {});
}

/** Signs every device out; the local tokens are cleared whatever the service says. */
export async function logoutAllDevices(): Promise<void> {
  try {
    await apiJson("/auth/logout-all", { method: "POST" });
  } catch {
    // The local sign-in ends anyway.
  }
  await clearTokens().catch(() => {});
}

/**
 * The signed-in user, or null without tokens or when the service no longer knows them.
 * `sentEarly`: the program's answer to this request, sent as it started (the page's first check).
 */
export async function fetchCurrentUser(sentEarly?: Promise<EarlyAccountAnswer>): Promise<User | null> {
  // The request carries the device identifier: asked for beside the tokens, not after them.
  void getDeviceId();
  // The program read auth.json as it started: its answer says whether a sign-in is stored, and
  // the store is read here only when it did not say.
  const early = sentEarly ? await sentEarly : null;
  if (early && "stored" in early) return null;
  if (!early && !(await readTokens())) return null;
  try {
    const reply = await apiReply(meReplyShape, "/auth/me", { sentEarly: early ? Promise.resolve(early) : undefined });
    return reply.user;
  } catch (e) {
    if (e instanceof ApiError && e.status === 401) {
      await clearTokens();
      return null;
    }
    throw e;
  }
}

export async function changeHandle(handle: string): Promise<User> {
  const reply = await apiReply(authReplyShape, "/auth/handle/change", { body: { handle } });
  return reply.user;
}

export interface PasswordChange {
  currentPassword?: string;
  newPassword: string;
}

export async function changePassword(change: PasswordChange): Promise<void> {
  await apiJson("/auth/password/change", { body: change });
}

export async function requestPasswordReset(email: string): Promise<void> {
  await apiJson("/auth/password/reset/request", { body: { email }, skipAuth: true });
}

export async function sendVerification(): Promise<void> {
  await apiJson("/auth/verify/send", { method: "POST" });
}

export async function exchangeGooglePickup(pickupCode: string): Promise<User> {
  const reply = await apiReply(signedInShape, "/auth/google/exchange", { body: { pickupCode }, skipAuth: true });
  await storeReplyTokens(reply);
  return reply.user;
}

/** Where the browser starts a Google sign-in that ends at the loopback listener `loopback`. */
export function googleStartUrl(loopback: string): string {
  return `${apiBaseUrl()}/auth/google/start?${new URLSearchParams({ device: "app", loopback })}`;
}
