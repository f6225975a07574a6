// The SQL window's switch for AI suggestions in that window alone.
import { Wand2 } from "lucide-react";
import { usePreferenceVersion } from "../shell/main/usePreferences";
import { featureOn } from "./features";
import { setSuggestionsPaused, usePaused } from "./inline/provider";

export function SuggestionsButton({ windowId }: { windowId: string }) {
  usePreferenceVersion();
  const paused = usePaused((s) => s.paused.has(windowId));
  if (!featureOn("suggestions")) return null;
  const on = !paused;
  return (
    <button
      type="button"
      className={`tazlo-tb-btn tone-format${on ? " pressed" : ""}`}
      aria-label="AI suggestions in this window"
      aria-pressed={on}
      title={on ? "AI suggestions are on in this window: click to turn them off here" : "AI suggestions are off in this window: click to turn them on here"}
      data-ai-suggestions={windowId}
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => setSuggestionsPaused(windowId, on)}
    >
      <Wand2 size={15} />
    </button>
  );
}
