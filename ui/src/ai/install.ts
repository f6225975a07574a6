// The AI features join the interface: command availability, the off
// message, the engine watchers, the post-download test and the SQL
// windows' suggestions.
import { isCommandAvailable, setCommandAvailability } from "../commands/registry";
import { call } from "../commands/client";
import { extendShell } from "../shell/services/extensions";
import { prefs } from "../shell/services/prefs";
import { setAssistant } from "../worksheet/ai";
import { FEATURES, commandAllowed, featureOfCommand, featureOn, offMessage, optimizerNeeded, watch } from "./features";
import { loadModelTable } from "./models";
import { registerPostDownloadTest } from "./postDownload";
import { installInlineSuggestions } from "./inline/provider";
import { SuggestionsButton } from "./SuggestionsButton";
import { registerPreferenceAddon, registerPreferencePanel } from "../preferences/dialog/slots";
import { registerTrayItem } from "../shell/main/JobsTray";
import { AiEnginePanel, OptimizerModelAddon, SuggestionsModelAddon } from "./AiPreferences";
import { DownloadTrayItem } from "./DownloadDialog";

let installed = false;

export function installAi(): void {
  if (installed) return;
  installed = true;
  void loadModelTable();
  setCommandAvailability((id) => commandAllowed(id));
  extendShell({
    aiFeatureOff: (id) => {
      const f = featureOfCommand(id);
      return f && !featureOn(f) ? FEATURES[f].label : null;
    },
  });
  setAssistant({
    suggestionsAvailable: () => featureOn("suggestions"),
    optimizerAvailable: () => featureOn("optimizer"),
    optimize: () => (isCommandAvailable("editor.optimizeAi") ? "Optimize with AI is not available yet." : offMessage("optimizer")),
    toolbarButton: SuggestionsButton,
  });
  // the optimizer engine stops once neither of its users is on
  watch(
    () => optimizerNeeded(),
    String,
    (before, now) => {
      if (before && !now) call("ai_stop", { role: "optimizer" }).catch(() => {});
    },
    (l) => prefs().subscribe(l),
  );
  registerPreferencePanel("aiEngine", AiEnginePanel);
  registerPreferenceAddon("aiModel:suggestions", SuggestionsModelAddon);
  registerPreferenceAddon("aiModel:optimizer", OptimizerModelAddon);
  registerTrayItem("aiDownload", DownloadTrayItem);
  registerPostDownloadTest();
  installInlineSuggestions();
}
