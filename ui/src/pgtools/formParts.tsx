// Form pieces shared by the tool windows (Backup/Restore, Export/Import Tables).
import type { ReactNode } from "react";

export function Check(p: { label: string; checked: boolean; disabled?: boolean; onChange(v: boolean): void }) {
  return (
    <label className="tazlo-check">
      <input type="checkbox" checked={p.checked} disabled={p.disabled} onChange={(e) => p.onChange(e.target.checked)} />
      <span>{p.label}</span>
    </label>
  );
}

export function Field(p: { label: string; children: ReactNode }) {
  return (
    <label className="pg-field">
      <span className="pg-label">{p.label}</span>
      {p.children}
    </label>
  );
}
