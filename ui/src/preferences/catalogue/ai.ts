// Search words and how-to blocks of the AI Tools rows.
import type { PreferenceDefinition } from "../types";

const FOLDER = "~/.local/share/tazlo/models";

const KEYWORDS: Record<string, string[]> = {
  "ai.features.enabled": ["artificial intelligence", "disable", "turn off", "policy", "llm", "model"],
  "ai.inline.enabled": ["artificial intelligence", "copilot", "inline", "ghost text", "llm", "model"],
  "ai.optimizer.enabled": ["artificial intelligence", "optimize", "tuning", "disable"],
  "ai.assistant.enabled": ["artificial intelligence", "chat", "question", "natural language", "disable"],
  "ai.model.path": ["download"],
  "ai.optimizer.modelPath": ["optimize", "tuning", "performance", "rewrite", "index", "chat", "download"],
};

const HELP: Record<string, PreferenceDefinition["help"]> = {
  "ai.model.path": {
    intro: "AI suggestions need their model (Qwen2.5-Coder 1.5B, 1.6 GB, free under the Apache 2.0 licence). It runs on this computer; your code is not sent anywhere. Get it once:",
    steps: [
      `Press Download below: Tazlo IDE downloads the model, installs it into ${FOLDER}. Then it chooses it, turns AI suggestions on and tests them: nothing else to do. You can keep working meanwhile; an interrupted download resumes.`,
      `On a computer without internet: press Model file for computers without internet, download the model file on another computer and copy it into ${FOLDER}; then tick AI suggestions while typing (Features, above).`,
      "Type in a SQL Window: grey text appears; Tab accepts it.",
    ],
  },
  "ai.optimizer.modelPath": {
    intro: "The AI query optimizer needs its model (Qwen2.5-Coder 7B Instruct, 4.7 GB, free under the Apache 2.0 licence). It runs on this computer; your queries and plans are not sent anywhere. Get it once:",
    steps: [
      `Press Download below: Tazlo IDE downloads the model, checks it and installs it into ${FOLDER}. Then it chooses it and tests it: nothing else to do. You can keep working meanwhile; an interrupted download resumes.`,
      `On a computer without internet: press Model file for computers without internet, download the model file on another computer and copy it into ${FOLDER}.`,
      "After an offline setup, leave Optimizer model file empty: Tazlo IDE finds the model in that folder. Choose a file only to use another model.",
      "Then put the caret in a query in a SQL Window and press Optimize with AI (Ctrl+Shift+Q).",
    ],
  },
};

export function addAiExtras(d: PreferenceDefinition): void {
  if (KEYWORDS[d.id]) d.keywords = [...(d.keywords ?? []), ...KEYWORDS[d.id]];
  if (HELP[d.id]) d.help = HELP[d.id];
}
