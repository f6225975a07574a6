// What the start stages draw after the start screen: the connection stage,
// the application and the hosts of the dialogs and windows opened from them.
export { ExportHost } from "../../exports/JobViews";
export { ChartHost } from "../../charts/ChartHost";
export { ProfileHost } from "../../profile/ProfileWindow";
export { PreferencesDialogHost, openPreferences } from "../../preferences/dialog/PreferencesDialog";
export { HelpHost } from "../../help/HelpHost";
export { WelcomeHost } from "../../welcome/WelcomeHost";
export { ConnectionStage } from "./ConnectionStage";
export { UiShell } from "./UiShell";
