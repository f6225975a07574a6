// The start-up screen: product mark, title, a timed progress bar and step text.
import { useEffect, useState } from "react";
import { invoke } from "../../platform/core";

export const SPLASH_MS = 1800;
export const SPLASH_LEAVE_MS = 2150;
export const SPLASH_STEPS = ["Reading preferences", "Loading connection settings", "Reading keywords", "Logging on..."];

const COPYRIGHT_HOLDER: string = import.meta.env?.VITE_TAZLO_COPYRIGHT_HOLDER || "Halvane";

export function ProductMark({ className }: { className?: string }) {
  return (
    <svg className={className} viewBox="0 0 40 40" aria-hidden>
      <rect x="2" y="2" width="36" height="36" rx="8" fill="#fff" opacity="0.95" />
      <path d="M11 12h18v4h-7v14h-4V16h-7z" fill="#2f6fdb" />
      <circle cx="29" cy="28" r="3" fill="#173a6e" />
    </svg>
  );
}

export function Splash({ leaving }: { leaving: boolean }) {
  const [step, setStep] = useState(0);
  useEffect(() => {
    const every = SPLASH_MS / SPLASH_STEPS.length;
    const t = setInterval(() => setStep((s) => Math.min(s + 1, SPLASH_STEPS.length - 1)), every);
    return () => clearInterval(t);
  }, []);
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    invoke<string>("plugin:app|version").then(
      (v) => live && typeof v === "string" && setVersion(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <div
      className={"tazlo-splash" + (leaving ? " tazlo-splash-leaving" : "")}
      role="status"
      aria-label="Starting Tazlo IDE for PostgreSQL"
      data-stage="splash"
    >
      <div className="tazlo-splash-brand">
        <ProductMark className="tazlo-splash-mark" />
        <h1 className="tazlo-splash-title">Tazlo IDE for PostgreSQL</h1>
      </div>
      <p className="tazlo-splash-line">An IDE for PostgreSQL: browse, edit, run and debug SQL and PL/pgSQL.</p>
      <p className="tazlo-splash-slogan">Every layer, within reach.</p>
      <div className="tazlo-splash-progress">
        <div />
      </div>
      <div className="tazlo-splash-foot">
        <span data-testid="splash-step">{SPLASH_STEPS[step]}</span>
        {version && <span>v{version}</span>}
      </div>
      <div className="tazlo-splash-copyright">
        © {new Date().getFullYear()} {COPYRIGHT_HOLDER}
      </div>
    </div>
  );
}
