import "./Tabs.css";

export interface TabItem<Id extends string = string> {
  id: Id;
  label: string;
}

export interface TabsProps<Id extends string = string> {
  tabs: TabItem<Id>[];
  value: Id;
  onChange: (id: Id) => void;
}

export function Tabs<Id extends string = string>({ tabs, value, onChange }: TabsProps<Id>) {
  return (
    <div className="moktabs" role="tablist">
      {tabs.map((t) => (
        <button
          key={t.id}
          type="button"
          role="tab"
          aria-selected={t.id === value}
          className={["moktab", t.id === value && "active"].filter(Boolean).join(" ")}
          onClick={() => onChange(t.id)}
        >
          {t.label}
        </button>
      ))}
    </div>
  );
}
