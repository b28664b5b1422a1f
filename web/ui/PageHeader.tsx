import type { ReactNode } from "react";

export interface PageHeaderProps {
  title: ReactNode;
  subtitle?: ReactNode;
  right?: ReactNode;
}

export function PageHeader({ title, subtitle, right }: PageHeaderProps) {
  return (
    <div className="mokpagehead">
      <div className="mokpagehead-text">
        <h1 className="mokpagehead-title">{title}</h1>
        {subtitle !== undefined && subtitle !== null && <p className="mokpagehead-sub">{subtitle}</p>}
      </div>
      {right !== undefined && right !== null && <div className="mokpagehead-right">{right}</div>}
    </div>
  );
}
