// The closable strip above a design tool's canvas: a short summary, the rest on demand.
import { useState } from "react";
import { X } from "lucide-react";
import { bannerParts } from "./schemaList";

export function ErrorBanner({ message, onClose }: { message: string | null; onClose(): void }) {
  const [open, setOpen] = useState(false);
  if (!message) return null;
  const { summary, details } = bannerParts(message);
  return (
    <div className="tazlo-design-banner" role="alert">
      <div className="tazlo-design-banner-text">
        <div className="tazlo-design-banner-summary">{summary}</div>
        {details && open && <pre className="tazlo-design-banner-details">{details}</pre>}
      </div>
      {details && (
        <button type="button" className="tazlo-link-button" onClick={() => setOpen(!open)}>
          {open ? "Hide details" : "Details"}
        </button>
      )}
      <button type="button" className="tazlo-button" title="Close" aria-label="Close" onClick={() => { setOpen(false); onClose(); }}>
        <X size={14} />
      </button>
    </div>
  );
}
