// The two-level tree of categories and pages that the dialog draws.
import type { PreferenceCategory, PreferencePage } from "./types";

type PageRow = [key: string, label: string, custom?: string];

const TREE: [id: string, label: string, pages: PageRow[]][] = [
  ["general", "General", [["startup", "Startup"], ["confirmations", "Confirmations"], ["notifications", "Notifications"]]],
  ["appearance", "Appearance", [["theme", "Theme"], ["colors", "Colors"], ["fonts", "Fonts"], ["tabs", "Tabs"], ["connectionIndicators", "Connection Indicators", "connectionIndicators"]]],
  ["editor", "Editor", [["general", "General"], ["indentation", "Tabs & Indentation"], ["display", "Display"], ["syntax", "Syntax Highlighting", "syntax"], ["search", "Search & Replace"]]],
  ["formatter", "SQL Formatter", [
    ["general", "General", "formatterPreview"], ["select", "SELECT", "formatterPreview"], ["from", "FROM & JOIN", "formatterPreview"],
    ["where", "WHERE", "formatterPreview"], ["insert", "INSERT", "formatterPreview"], ["update", "UPDATE", "formatterPreview"],
    ["merge", "MERGE", "formatterPreview"], ["plsql", "PL/pgSQL", "formatterPreview"], ["parameters", "Parameters", "formatterPreview"],
    ["profiles", "Profiles", "formatterProfiles"],
  ]],
  ["completion", "Code Completion", [["general", "General"], ["suggestions", "Suggestions"], ["parameterHints", "Parameter Hints"], ["snippets", "Snippets", "snippets"], ["autoReplace", "Auto Replace", "autoReplace"], ["ai", "AI Tools", "aiEngine"]]],
  ["worksheet", "SQL Worksheet", [["execution", "Execution"], ["transactions", "Transactions"], ["fetching", "Data Fetching"], ["script", "Script Runner"], ["directives", "Directives", "directives"]]],
  ["grid", "Result Grid", [["general", "General"], ["appearance", "Appearance"], ["formats", "Data Formats"], ["editing", "Editing"], ["copy", "Copy"], ["export", "Export"]]],
  ["objectBrowser", "Object Browser", [["general", "General"], ["objectTypes", "Object Types"], ["actions", "Actions"], ["metadataCache", "Metadata Cache"]]],
  ["oracle", "PostgreSQL", [["connections", "Connections"], ["sessions", "Sessions"], ["nls", "Session Settings"], ["compiler", "Compile"], ["programUnits", "Program Units"], ["debugger", "Debugger"], ["dbmsOutput", "Notices"], ["explainPlan", "Explain Plan"], ["tools", "Client Tools"]]],
  ["codeQuality", "Code Quality", [["inspections", "Inspections"], ["naming", "Naming Conventions"]]],
  ["files", "Files", [["general", "General"], ["directories", "Directories"], ["encoding", "Encoding"], ["extensions", "Extensions"], ["autoSave", "Auto Save"], ["backup", "Backup & Recovery"]]],
  ["workspace", "Workspace", [["layout", "Layout", "layouts"], ["panels", "Panels"], ["windows", "Windows"]]],
  ["tools", "Tools", [["recall", "Recall Statements"]]],
  ["keyboard", "Keyboard", [["shortcuts", "Shortcuts", "keyboard"]]],
  ["versionControl", "Version Control", [["git", "Git"], ["diff", "Diff"]]],
  ["data", "Data", [["import", "Import"], ["export", "Export"], ["dashboards", "Dashboards"]]],
  ["security", "Security", [["credentials", "Credentials", "credentials"], ["production", "Production Protection"]]],
  ["printing", "Printing", [["general", "Printing"]]],
  ["updates", "Updates", [["general", "Updates"]]],
  ["advanced", "Advanced", [["logging", "Logging"], ["performance", "Performance"], ["experimental", "Experimental"], ["importExport", "Import-Export Settings", "importExport"], ["reset", "Reset", "reset"]]],
];

const DESCRIPTIONS: Record<string, string> = {
  "general.confirmations": "Choose which actions ask before they run.",
  "appearance.colors": "Leave a color empty to use the theme's value.",
  "formatter.profiles": "Save, duplicate, rename, import and export named formatting profiles.",
  "completion.ai": "AI suggestions and the AI query optimizer, from models that run on this computer. Nothing is sent over the network.",
  "worksheet.directives": "Tazlo IDE directives are --@ comments interpreted before execution; they remain ordinary comments in other tools.",
  "oracle.nls": "Set with set_config every time Tazlo IDE opens a database session; empty keeps the server's setting.",
  "oracle.tools": "pg_dump, pg_dumpall, pg_restore and psql: Backup, Restore and Open psql run them.",
  "codeQuality.inspections": "IDE inspections are reported separately from the errors PostgreSQL reports.",
  "tools.recall": "Executed SQL, kept for the Recall Statements window (Ctrl+Shift+R) and Previous / Next SQL.",
  "data.dashboards": "Static Reporting Dashboards (File › New › Dashboard) and their Metric Library.",
  "advanced.experimental": "Experimental features may change or be removed in a later version.",
};

export const PREFERENCE_CATEGORIES: readonly PreferenceCategory[] = TREE.map(([id, label, pages]) => ({
  id,
  label,
  pages: pages.map(([key, pageLabel, custom]): PreferencePage => {
    const pageId = `${id}.${key}`;
    const page: PreferencePage = { id: pageId, label: pageLabel, category: id };
    if (custom) page.custom = custom;
    if (DESCRIPTIONS[pageId]) page.description = DESCRIPTIONS[pageId];
    return page;
  }),
}));

export const FIRST_PAGE_ID = "general.startup";
