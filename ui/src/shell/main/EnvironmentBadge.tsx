// The class of a connection as a badge in its colour: in the status bar and
// wherever a window shows which connection it works on. `place` names the
// indicator preference that switches it there; without one it always shows.
import { ShieldCheck } from "lucide-react";
import { getPreference } from "../preferenceSource";
import { connectionEnvironment } from "../services/protection";
import { usePreferenceVersion } from "./usePreferences";

export type IndicatorPlace = "statusBar" | "editor" | "resultGrid" | "toolbar" | "tabs";

export function EnvironmentBadge({ connectionId, unlocked, place }: { connectionId: string | null | undefined; unlocked?: boolean; place?: IndicatorPlace }) {
  usePreferenceVersion();
  const env = connectionEnvironment((k, id) => getPreference(k, id), connectionId);
  if (!env) return null;
  if (place && (getPreference("appearance.indicator.enabled") === false || getPreference(`appearance.indicator.${place}`) === false)) return null;
  return (
    <span
      className="tazlo-statusbar-badge"
      data-environment={env.value}
      style={{ background: env.color }}
      title={env.protected ? "Protected connection" : "Connection classification"}
    >
      {env.protected ? <ShieldCheck size={12} /> : null}
      {env.label}
      {env.protected && unlocked ? " · UNLOCKED" : ""}
    </span>
  );
}
