import { useTranslation } from "react-i18next";

const KNOWN_ROLES = ["user", "admin", "observer"] as const;
type KnownRole = (typeof KNOWN_ROLES)[number];
const isKnown = (r: string): r is KnownRole => (KNOWN_ROLES as readonly string[]).includes(r);

/** An account's role in the operator's words; a role this page does not know is said generically. */
export function RoleName({ role }: { role: string | null | undefined }) {
  const { t } = useTranslation();
  if (!role) return null;
  const r = role.trim().toLowerCase();
  return <>{t(`roles.${isKnown(r) ? r : "other"}`)}</>;
}
