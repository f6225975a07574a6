// The AI features join the interface: command availability, the off
// message, the engine watchers, the post-download test and the SQL
// windows' suggestions.
import { isCommandAvailable, setCommandAvailability } from "../commands/registry";
import { call } from "../commands/client";
import { getDictionary } from "../completion/store";
import { setDictionarySource } from "./inline/provider";
import { suggestionDictionary } from "./inline/fromCompletion";
import { extendShell } from "../shell/services/extensions";
import { prefs } from "../shell/services/prefs";
import { setAssistant } from "../worksheet/ai";
import { FEATURES, commandAllowed, featureOfCommand, featureOn, offMessage, watchOptimizerEngine } from "./features";
import { loadModelTable } from "./models";
import { registerPostDownloadTest } from "./postDownload";
import { installInlineSuggestions } from "./inline/provider";
import { SuggestionsButton } from "./SuggestionsButton";
import { registerPreferenceAddon, registerPreferencePanel } from "../preferences/dialog/slots";
import { registerTrayItem } from "../shell/main/JobsTray";
import { AiEnginePanel, OptimizerModelAddon, SuggestionsModelAddon } from "./AiPreferences";
import { DownloadTrayItem } from "./DownloadDialog";
import { installOptimizer, optimizerService } from "./optimizer/install";
import { openMcpDialog } from "./mcp/McpDialog";
import { AssistantPanel } from "./assistant/AssistantPanel";
import { registerPanel } from "../shell/main/Panels";
import { registerCommandOwner } from "../shell/services/commands";
import { activeConnection } from "../shell/services/windowManager";

let installed = false;
const live = (id: string) => prefs().get(id);

export function installAi(): void {
  if (installed) return;
  installed = true;
  void loadModelTable();
  setDictionarySource((id) => suggestionDictionary(getDictionary(id)));
  setCommandAvailability((id) => commandAllowed(id));
  extendShell({
    aiFeatureOff: (id) => {
      const f = featureOfCommand(id);
      return f && !featureOn(f) ? FEATURES[f].label : null;
    },
  }, "the AI tools");
  setAssistant({
    suggestionsAvailable: () => featureOn("suggestions"),
    optimizerAvailable: () => featureOn("optimizer"),
    optimize: (id, port, deps) => (isCommandAvailable("editor.optimizeAi") ? optimizerService.optimize(id, port, deps) : offMessage("optimizer")),
    optimizerPane: optimizerService.optimizerPane,
    useOptimizerRun: optimizerService.useOptimizerRun,
    toolbarButton: SuggestionsButton,
  });
  watchOptimizerEngine(live, (l) => prefs().subscribe(l), () => call("ai_stop", { role: "optimizer" }).catch(() => {})); // the engine may have stopped already
  registerPreferencePanel("aiEngine", AiEnginePanel, "the AI features");
  registerPreferenceAddon("aiModel:suggestions", SuggestionsModelAddon, "the AI features");
  registerPreferenceAddon("aiModel:optimizer", OptimizerModelAddon, "the AI features");
  registerTrayItem("aiDownload", DownloadTrayItem, "the AI features");
  registerPostDownloadTest();
  installOptimizer();
  registerPanel("assistant", AssistantPanel);
  registerCommandOwner("tools.mcp", () => openMcpDialog(activeConnection()?.id ?? null));
  installInlineSuggestions();
}
