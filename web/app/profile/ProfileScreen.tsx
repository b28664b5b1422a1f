import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { dateFormat, useLocale } from "../../core/dates";
import { RoleName } from "../../ui/RoleName";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Check, LogOut, Mail, Monitor, Pencil, RefreshCw, ShieldAlert, ShieldCheck, X } from "lucide-react";
import { apiJson } from "../../core/account/api";
import { changeHandle, changePassword, listDevices, sendVerification, type User } from "../../core/account/account";
import { useAuth } from "../../core/account/AuthProvider";
import { getDeviceId } from "../../core/native/services";
import { queryKeys } from "../../core/query/keys";
import { saidFailure, saidText, useSay, type Said } from "../../core/failures";
import { Button } from "../../ui/Button";
import { PageHeader } from "../../ui/PageHeader";
import { HANDLE_MAX, HANDLE_PATTERN, isHandle, PASSWORD_MIN } from "../auth/auth.rules";
import {
  deviceKind,
  handleToSend,
  isThisMachine,
  lastSeenHint,
  passwordChangeBody,
  passwordProblem,
  type Device,
} from "./profile.rules";
import "./profile.css";

export const DEVICES_KEY = [...queryKeys.auth.all, "devices"] as const;
export const SUCCESS_CLOSE_MS = 1200;

function Row({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <div className="settings-row">
      <div className="settings-label">{label}</div>
      <div className="profile-value">{children}</div>
    </div>
  );
}

function Section({ title, hint, children }: { title: ReactNode; hint?: ReactNode; children: ReactNode }) {
  return (
    <section className="settings-section">
      <h2 className="settings-section-title">{title}</h2>
      {hint && <p className="settings-section-hint">{hint}</p>}
      <div className="settings-card">{children}</div>
    </section>
  );
}

function HandleRow({ user, refresh }: { user: User; refresh: () => Promise<unknown> }) {
  const { t } = useTranslation("profile");
  const say = useSay();
  const [editing, setEditing] = useState(false);
  const [value, setValue] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<Said | null>(null);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (editing) field.current?.focus();
  }, [editing]);

  const edit = () => {
    setValue(user.handle ?? "");
    setError(null);
    setEditing(true);
  };

  async function save() {
    const next = handleToSend(user.handle ?? "", value);
    if (next === null) {
      setEditing(false);
      return;
    }
    if (!isHandle(next)) {
      setError(saidText("failures", "account.invalid_handle"));
      return;
    }
    setSaving(true);
    try {
      await changeHandle(next);
      await refresh();
      setEditing(false);
    } catch (e) {
      setError(saidFailure(e));
    } finally {
      setSaving(false);
    }
  }

  if (!editing) {
    return (
      <Row label={t("account.handle")}>
        <span className="profile-handle">@{user.handle ?? ""}</span>
        <Button variant="ghost" size="sm" icon={<Pencil size={13} />} onClick={edit}>
          {t("account.editHandle")}
        </Button>
      </Row>
    );
  }
  return (
    <Row label={t("account.handle")}>
      <div className="profile-handle-edit">
        <div className="profile-handle-line">
          <span className="profile-at">@</span>
          <input
            ref={field}
            className="settings-input profile-handle-input"
            value={value}
            maxLength={HANDLE_MAX}
            pattern={HANDLE_PATTERN}
            aria-label={t("account.handle")}
            onChange={(e) => setValue(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !saving) void save();
            }}
          />
          <Button variant="primary" size="sm" icon={<Check size={13} />} disabled={saving} onClick={() => void save()}>
            {t("account.saveHandle")}
          </Button>
          <Button variant="ghost" size="sm" icon={<X size={13} />} disabled={saving} onClick={() => setEditing(false)}>
            {t("account.cancelHandle")}
          </Button>
        </div>
        {error && (
          <div className="profile-inline-error" role="alert">
            {say(error)}
          </div>
        )}
      </div>
    </Row>
  );
}

function EmailStatus({ verified }: { verified: boolean }) {
  const { t } = useTranslation("profile");
  const say = useSay();
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState<Said | null>(null);
  if (verified) {
    return (
      <span className="settings-badge ok profile-badge">
        <ShieldCheck size={12} /> {t("account.verified")}
      </span>
    );
  }
  async function resend() {
    setSending(true);
    setError(null);
    try {
      await sendVerification();
      setSent(true);
    } catch (e) {
      setError(saidFailure(e));
    } finally {
      setSending(false);
    }
  }
  return (
    <>
      <span className="settings-badge bad profile-badge">
        <ShieldAlert size={12} /> {t("account.notVerified")}
      </span>
      {sent ? (
        <span className="settings-hint">{t("account.resentHint")}</span>
      ) : (
        <Button variant="ghost" size="sm" icon={<Mail size={13} />} disabled={sending} onClick={() => void resend()}>
          {sending ? t("account.resending") : t("account.resend")}
        </Button>
      )}
      {error && (
        <span className="profile-inline-error" role="alert">
          {say(error)}
        </span>
      )}
    </>
  );
}

function PasswordInput({
  label,
  value,
  onChange,
  autoComplete = "new-password",
  minLength,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  autoComplete?: string;
  minLength?: number;
}) {
  return (
    <input
      className="settings-input"
      type="password"
      autoComplete={autoComplete}
      required
      minLength={minLength}
      placeholder={label}
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

function PasswordRow({ user, refresh }: { user: User; refresh: () => Promise<unknown> }) {
  const { t } = useTranslation("profile");
  const say = useSay();
  const hasPassword = user.hasPassword === true;
  const [open, setOpen] = useState(false);
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<Said | null>(null);
  const [done, setDone] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (closeTimer.current !== null && clearTimeout(closeTimer.current)), []);

  const openForm = () => {
    setCurrent("");
    setNext("");
    setConfirm("");
    setError(null);
    setDone(false);
    setOpen(true);
  };

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (sending) return;
    setError(null);
    const problem = passwordProblem(next, confirm, hasPassword ? current : undefined);
    if (problem) {
      setError(problem);
      return;
    }
    setSending(true);
    try {
      await changePassword(passwordChangeBody(hasPassword, current, next));
      setDone(true);
      closeTimer.current = setTimeout(() => {
        closeTimer.current = null;
        setOpen(false);
        void refresh().catch(() => {});
      }, SUCCESS_CLOSE_MS);
    } catch (err) {
      setError(saidFailure(err));
    } finally {
      setSending(false);
    }
  }

  if (!open) {
    return (
      <Row label={t("security.passwordTitle")}>
        <span className="settings-hint profile-grow">
          {hasPassword ? t("security.changeHint") : t("security.googleOnlyHint")}
        </span>
        <Button size="sm" onClick={openForm}>
          {t("security.changeButton")}
        </Button>
      </Row>
    );
  }
  return (
    <Row label={t("security.passwordTitle")}>
      <form className="profile-password" noValidate onSubmit={(e) => void submit(e)}>
        {error && (
          <div className="profile-box bad" role="alert">
            {say(error)}
          </div>
        )}
        {done && (
          <div className="profile-box ok" role="status">
            {t("security.success")}
          </div>
        )}
        {hasPassword && (
          <PasswordInput
            label={t("security.current")}
            autoComplete="current-password"
            value={current}
            onChange={setCurrent}
          />
        )}
        <PasswordInput label={t("security.next")} minLength={PASSWORD_MIN} value={next} onChange={setNext} />
        <PasswordInput label={t("security.confirm")} minLength={PASSWORD_MIN} value={confirm} onChange={setConfirm} />
        <div className="profile-password-actions">
          <Button variant="ghost" size="sm" onClick={() => setOpen(false)}>
            {t("account.cancelHandle")}
          </Button>
          <Button variant="primary" size="sm" type="submit" disabled={sending}>
            {sending ? t("security.updating") : t("security.update")}
          </Button>
        </div>
      </form>
    </Row>
  );
}

function DevicesSection() {
  const { t } = useTranslation("profile");
  const say = useSay();
  const { logout } = useAuth();
  const queryClient = useQueryClient();
  const devices = useQuery({ queryKey: DEVICES_KEY, queryFn: listDevices, retry: false });
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<Said | null>(null);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const id = setInterval(() => setNow(Date.now()), 30000);
    return () => clearInterval(id);
  }, []);
  useEffect(() => setNow(Date.now()), [devices.dataUpdatedAt]);

  async function signOut(device: Device) {
    setBusy(device.deviceId);
    setError(null);
    try {
      await apiJson(`/auth/devices/${encodeURIComponent(device.deviceId)}`, { method: "DELETE" });
      if (isThisMachine(device, await getDeviceId())) {
        await logout();
        return;
      }
      await queryClient.invalidateQueries({ queryKey: DEVICES_KEY });
    } catch (e) {
      setError(saidFailure(e));
    } finally {
      setBusy(null);
    }
  }

  // A refusal of the service is said by its code, the service being down as such.
  const listError = devices.error ? saidFailure(devices.error) : null;
  const shownError = error ?? listError;
  const list = devices.data;
  return (
    <Section title={t("devices.title")} hint={t("devices.hint")}>
      {shownError && (
        <div className="settings-row profile-devices-error" role="alert">
          {say(shownError)}
        </div>
      )}
      {!Array.isArray(list) ? (
        <div className="settings-row settings-hint">{t("devices.loading")}</div>
      ) : list.length === 0 ? (
        <div className="settings-row settings-hint">{t("devices.empty")}</div>
      ) : (
        list.map((d) => {
          const hint = lastSeenHint(d.lastSeen, now);
          return (
            <div className="settings-row profile-device" key={d.deviceId} data-device-id={d.deviceId}>
              <div className="profile-device-name">
                <Monitor size={15} />
                <span>{deviceKind(d.ua) === "windows" ? t("devices.windowsPc") : t("devices.unknownDevice")}</span>
                {d.current && <span className="profile-device-tag">{t("devices.thisDevice")}</span>}
              </div>
              <div className="profile-value">
                <span className="settings-hint profile-grow">{t(hint.key, hint.vars)}</span>
                <Button
                  size="sm"
                  icon={<LogOut size={13} />}
                  disabled={busy === d.deviceId}
                  onClick={() => void signOut(d)}
                >
                  {busy === d.deviceId ? t("devices.disconnecting") : t("devices.disconnect")}
                </Button>
              </div>
            </div>
          );
        })
      )}
    </Section>
  );
}

// The account's creation: day and time, as the language writes them.
const CREATED_FORMAT: Intl.DateTimeFormatOptions = { dateStyle: "medium", timeStyle: "short" };

export function ProfileScreen() {
  const { t } = useTranslation("profile");
  const locale = useLocale();
  const { user, refresh, logout, logoutAll } = useAuth();
  if (!user) return <div className="profile settings-body settings-hint">{t("devices.loading")}</div>;
  const created =
    user.createdAt === undefined || user.createdAt === null
      ? ""
      : dateFormat(CREATED_FORMAT, locale).format(new Date(user.createdAt));
  return (
    <div className="profile">
      <PageHeader title={t("title")} subtitle={t("subtitle")} />
      <div className="settings-body">
        <Section title={t("account.title")}>
          <HandleRow user={user} refresh={refresh} />
          <Row label={t("account.email")}>{user.email}</Row>
          <Row label={t("account.emailStatus")}>
            <EmailStatus verified={user.emailVerified === true} />
          </Row>
          <Row label={t("account.role")}>
            <span className="profile-mono">
              <RoleName role={user.role} />
            </span>
          </Row>
          <Row label={t("account.googleLinked")}>{user.googleLinked ? t("account.yes") : t("account.no")}</Row>
          <Row label={t("account.created")}>
            <span className="profile-mono">{created}</span>
          </Row>
        </Section>
        <Section title={t("security.passwordTitle")}>
          <PasswordRow user={user} refresh={refresh} />
          <Row label={t("security.sessionsTitle")}>
            <Button size="sm" icon={<LogOut size={13} />} onClick={() => void logout()}>
              {t("security.signOutDevice")}
            </Button>
            <Button variant="ghost" size="sm" onClick={() => void logoutAll()}>
              {t("security.signOutAll")}
            </Button>
            <Button
              variant="ghost"
              size="sm"
              icon={<RefreshCw size={13} />}
              onClick={() => void refresh().catch(() => {})}
            >
              {t("security.refresh")}
            </Button>
          </Row>
        </Section>
        <DevicesSection />
      </div>
    </div>
  );
}
