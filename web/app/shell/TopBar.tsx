import { useNavigate, useRouterState } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { RoleName } from "../../ui/RoleName";
import { useAuth } from "../../core/account/AuthProvider";
import { LanguageMenu } from "./LanguageMenu";
import { shownName, titleKey, topbarInitials } from "./shell.rules";

export function TopBar() {
  const { t } = useTranslation();
  const { user } = useAuth();
  const navigate = useNavigate();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const key = titleKey(pathname);

  return (
    <header className="topbar">
      <div className="topbar-crumb">
        mokrel<span className="topbar-crumb-sep">›</span>
      </div>
      <div className="topbar-title">{key ? t(`nav.${key}`) : "mokrel"}</div>
      <div className="topbar-right">
        <LanguageMenu />
        {user && (
          <button
            type="button"
            className="topbar-user"
            title={user.email ?? undefined}
            onClick={() => void navigate({ to: "/profile" })}
          >
            <span className="topbar-user-text">
              <span className="topbar-user-name">{shownName(user)}</span>
              <span className="topbar-user-role">
                <RoleName role={user.role} />
              </span>
            </span>
            <span className="topbar-initials">{topbarInitials(user)}</span>
          </button>
        )}
      </div>
    </header>
  );
}
