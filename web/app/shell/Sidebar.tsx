import { Link, useNavigate, useRouterState } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { RoleName } from "../../ui/RoleName";
import {
  BarChart3,
  CircleUser,
  Clapperboard,
  Headset,
  LayoutDashboard,
  LogOut,
  MonitorPlay,
  Palette,
  Radio,
  Rewind,
  ScanEye,
  Settings,
  Swords,
  Trophy,
  User,
  Users,
  Webcam,
  type LucideIcon,
} from "lucide-react";
import { useAuth } from "../../core/account/AuthProvider";
import type { IconName } from "../screens";
import { WORDMARK_URL } from "../../ui/Splash";
import { isActiveEntry, SIDEBAR_GROUPS, sidebarInitials } from "./shell.rules";

const ICONS: Record<IconName, LucideIcon> = {
  dashboard: LayoutDashboard,
  radio: Radio,
  monitorPlay: MonitorPlay,
  barChart: BarChart3,
  scanEye: ScanEye,
  rewind: Rewind,
  clapperboard: Clapperboard,
  palette: Palette,
  webcam: Webcam,
  user: User,
  users: Users,
  swords: Swords,
  trophy: Trophy,
  headset: Headset,
  gear: Settings,
  userCircle: CircleUser,
};

export function Sidebar() {
  const { t } = useTranslation();
  const { user, logout } = useAuth();
  const navigate = useNavigate();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const signOut = t("nav.signOut");

  return (
    <aside className="sidebar">
      <div className="sidebar-brand">
        <img className="sidebar-wordmark" src={WORDMARK_URL} alt="mokrel" />
      </div>
      <nav className="sidebar-nav">
        {SIDEBAR_GROUPS.map((g) => (
          <div key={g.groupKey} className="sidebar-group">
            <div className="sidebar-group-title">{t(`nav.${g.groupKey}`)}</div>
            {g.entries.map((e) => {
              const Icon = ICONS[e.icon];
              return (
                <Link
                  key={e.path}
                  to={e.path}
                  className={["sidebar-link", isActiveEntry(pathname, e.path) ? "active" : ""]
                    .filter(Boolean)
                    .join(" ")}
                  activeProps={{}}
                >
                  <Icon size={16} />
                  <span>{t(`nav.${e.key}`)}</span>
                </Link>
              );
            })}
          </div>
        ))}
      </nav>
      <div className="sidebar-foot">
        <div className="sidebar-initials">{sidebarInitials(user)}</div>
        <div className="sidebar-who">
          <div className="sidebar-handle">{user?.handle || "—"}</div>
          <div className="sidebar-role">
            <RoleName role={user?.role} />
          </div>
        </div>
        <button
          type="button"
          className="sidebar-signout"
          title={signOut}
          aria-label={signOut}
          onClick={async () => {
            await logout();
            void navigate({ to: "/login" });
          }}
        >
          <LogOut size={15} />
        </button>
      </div>
    </aside>
  );
}
