// A page with every UI kit component, for looking at the theme in a real browser.
import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { Plus, Trash2 } from "lucide-react";
import "../../app/theme.css";
import { initI18n } from "../../core/i18n";
import { ToastProvider, useToast } from "../../ui/toast";
import { Button } from "../../ui/Button";
import { PageHeader } from "../../ui/PageHeader";
import { Select } from "../../ui/Select";
import { SearchBox } from "../../ui/SearchBox";
import { Tabs } from "../../ui/Tabs";
import { Splash } from "../../ui/Splash";
import { GoogleIcon } from "../../ui/GoogleIcon";
import { WindowControls } from "../../ui/WindowControls";
import { ColorPicker } from "../../ui/ColorPicker";
import { saidText } from "../../core/failures";

function Gallery() {
  const toast = useToast();
  const [tab, setTab] = useState("general");
  const [sel, setSel] = useState("de_mirage");
  const [q, setQ] = useState("");
  const [color, setColor] = useState("#b462ee");
  useEffect(() => {
    toast(saidText("settings", "commands.savedToast"), "good");
    toast(saidText("settings", "gsi.noCfgDir"), "bad");
    toast(saidText("huds", "toast.urlCopied"));
  }, [toast]);
  return (
    <div style={{ display: "flex", flexDirection: "column", minHeight: "100%" }}>
      <div
        style={{
          display: "flex",
          alignItems: "center",
          height: 36,
          borderBottom: "1px solid var(--line-2)",
          background: "linear-gradient(var(--surface-1), var(--surface-0))",
        }}
      >
        <span
          style={{
            flex: 1,
            padding: "0 12px",
            fontFamily: "var(--font-mono)",
            fontSize: 11.5,
            color: "var(--text-mute)",
          }}
        >
          v1.1.1
        </span>
        <WindowControls />
      </div>
      <PageHeader
        title="UI kit"
        subtitle="Every shared component on the dark theme"
        right={
          <>
            <SearchBox value={q} onChange={setQ} />
            <Button variant="primary" icon={<Plus />}>
              Create
            </Button>
          </>
        }
      />
      <div style={{ padding: 22, display: "grid", gap: 22 }}>
        <section style={{ display: "flex", gap: 10, alignItems: "center", flexWrap: "wrap" }}>
          <Button variant="primary">Primary</Button>
          <Button>Default</Button>
          <Button variant="ghost">Ghost</Button>
          <Button variant="danger" icon={<Trash2 />}>
            Delete
          </Button>
          <Button size="sm">Small</Button>
          <Button variant="primary" size="sm">
            Small primary
          </Button>
          <Button disabled>Disabled</Button>
          <Button size="sm" icon={<GoogleIcon />}>
            Continue with Google
          </Button>
        </section>
        <section style={{ display: "flex", gap: 14, alignItems: "center" }}>
          <Tabs
            tabs={[
              { id: "general", label: "General" },
              { id: "launch", label: "Launch" },
              { id: "backup", label: "Backup" },
            ]}
            value={tab}
            onChange={setTab}
          />
          <Select
            value={sel}
            onChange={setSel}
            width={180}
            options={[
              { value: "de_ancient", label: "Ancient" },
              { value: "de_mirage", label: "Mirage" },
              { value: "de_nuke", label: "Nuke", disabled: true },
              { value: "de_train", label: "Train" },
            ]}
          />
          <Select value="" onChange={() => {}} options={[]} size="sm" width={140} />
          <ColorPicker value={color} onChange={setColor} />
        </section>
        <section style={{ fontFamily: "var(--font-display)", fontSize: 28, fontWeight: 700 }}>
          Funnel Display 700{" "}
          <span style={{ fontFamily: "var(--font-sans)", fontWeight: 400, fontSize: 16 }}>
            Funnel Sans 400 <i>italic</i>
          </span>{" "}
          <span style={{ fontFamily: "var(--font-mono)", fontSize: 14 }}>Geist Mono 0123456789</span>
        </section>
        <section style={{ height: 260, border: "1px solid var(--line)", borderRadius: 12, overflow: "hidden" }}>
          <Splash inline label="Signing in" />
        </section>
      </div>
    </div>
  );
}

const splashOnly = new URLSearchParams(location.search).has("splash");
void initI18n().then(() =>
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <ToastProvider>{splashOnly ? <Splash /> : <Gallery />}</ToastProvider>
    </StrictMode>,
  ),
);
