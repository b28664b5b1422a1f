import { Search } from "lucide-react";
import "./SearchBox.css";

export interface SearchBoxProps {
  placeholder?: string;
  value: string;
  onChange: (text: string) => void;
  width?: number | string;
  showShortcut?: boolean;
}

export function SearchBox({
  placeholder = "Search…",
  value,
  onChange,
  width = 200,
  showShortcut = true,
}: SearchBoxProps) {
  return (
    <label className="searchbox" style={{ width }}>
      <Search size={14} className="searchbox-icon" />
      <input
        className="searchbox-input"
        type="text"
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      {showShortcut && <kbd className="searchbox-kbd">⌘K</kbd>}
    </label>
  );
}
