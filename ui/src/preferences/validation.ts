// The type rules of preference values. Rules of one type are tried in order;
// the first failure is the message. Validation never throws.
import type { PreferenceDefinition, PreferenceGetter } from "./types";

const HEX_COLOR = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;
const FONT_CHARS = /^[\p{L}\p{N} ,"'._-]+$/u;

function unitSuffix(def: PreferenceDefinition): string {
  return def.unit ? ` ${def.unit}` : "";
}

export function typeRule(def: PreferenceDefinition, value: unknown): string | undefined {
  switch (def.type) {
    case "boolean":
      return typeof value === "boolean" ? undefined : "Expected true or false.";
    case "number": {
      if (typeof value !== "number" || !Number.isFinite(value)) return "Enter a number.";
      if (def.integer && !Number.isInteger(value)) return "Enter a whole number.";
      if (def.min !== undefined && value < def.min) return `Enter a value of at least ${def.min}${unitSuffix(def)}.`;
      if (def.max !== undefined && value > def.max) return `Enter a value of at most ${def.max}${unitSuffix(def)}.`;
      return undefined;
    }
    case "string": {
      if (typeof value !== "string") return "Enter text.";
      if (!def.allowEmpty && value.trim() === "") return "A value is required.";
      if (def.maxLength !== undefined && value.length > def.maxLength) return `Use at most ${def.maxLength} characters.`;
      if (def.pattern && value !== "" && !new RegExp(def.pattern.source, def.pattern.flags.replace("g", "")).test(value))
        return def.patternMessage ?? "The value has an invalid format.";
      return undefined;
    }
    case "enum":
      return typeof value === "string" && (def.options ?? []).some((o) => o.value === value) ? undefined : "Choose one of the listed values.";
    case "color": {
      if (typeof value !== "string") return "Enter a color.";
      if (value === "") return def.allowEmpty ? undefined : "A color is required.";
      return HEX_COLOR.test(value) ? undefined : "Use a hex color such as #1f6feb.";
    }
    case "path": {
      if (typeof value !== "string") return "Enter a path.";
      if (value === "") return def.allowEmpty ? undefined : "A path is required.";
      if (/[\r\n]/.test(value)) return "The path must not contain line breaks.";
      if (!value.startsWith("/"))
        return def.pathKind === "file"
          ? "Enter the file's full path, such as /home/you/models/model.gguf."
          : "Enter a full path, such as /home/you/oracle/network/admin.";
      if (def.pathKind === "file" && def.extensions && def.extensions.length > 0) {
        const lower = value.toLowerCase();
        if (!def.extensions.some((e) => lower.endsWith(`.${e.toLowerCase()}`)))
          return `Choose a ${def.extensions.map((e) => `.${e}`).join(" or ")} file.`;
      }
      return undefined;
    }
    case "font": {
      if (typeof value !== "string" || value.trim() === "") return "Enter a font name.";
      return FONT_CHARS.test(value) ? undefined : "Font names may only contain letters, digits, spaces, commas, quotes and hyphens.";
    }
    case "list": {
      if (!Array.isArray(value) || value.some((v) => typeof v !== "string")) return "Expected a list of text values.";
      if (def.itemPattern) {
        const re = new RegExp(def.itemPattern.source, def.itemPattern.flags.replace("g", ""));
        const bad = (value as string[]).find((v) => !re.test(v));
        if (bad !== undefined) return `"${bad}": ${def.itemPatternMessage ?? "invalid entry."}`;
      }
      return undefined;
    }
    case "json": {
      if (value === null || typeof value !== "object") return "Expected a structured value.";
      return def.validateJson ? def.validateJson(value) : undefined;
    }
  }
}

/** The type rule, then the definition's own rule. */
export function validateValue(def: PreferenceDefinition, value: unknown, get: PreferenceGetter): string | undefined {
  try {
    const typed = typeRule(def, value);
    if (typed !== undefined) return typed;
    return def.validate ? def.validate(value, get) : undefined;
  } catch (e) {
    return e instanceof Error ? e.message : String(e);
  }
}
