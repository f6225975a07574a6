// Every area joins the shell: its windows, panels, commands, menus and
// preferences. Loaded after the start screen's first frame.
import { installSqlWindows } from "./worksheet/install";
import { installPgTools } from "./pgtools/install";
import { installTransfer } from "./transfer/install";
import { installTasks } from "./tasks/install";
import { installCatalogue } from "./catalogue/install";
import { installProgramUnits } from "./programUnit/install";
import { installAi } from "./ai/install";
import { installNotifications } from "./tools/notifications/install";
import { installTableData } from "./tabledata/install";
import { installDashboards } from "./dashboards/install";
import { installReports } from "./reports/install";
import { installTestWindows } from "./testWindow/install";
import { installCreateDialog } from "./catalogue/create/install";
import { installPrivileges } from "./catalogue/privileges/install";
import { installDesign } from "./design/install";
import { installAdvancedSearch } from "./search/install";
import { installSessionManager } from "./sessions/install";
import { installSchemaCompare } from "./design/schemaCompare/install";
import { installFormatterPreferences } from "./code/formatter/panels";

export function installAreas(): void {
  installFormatterPreferences();
  installSqlWindows();
  installPgTools();
  installTransfer();
  installTasks();
  installCatalogue();
  installProgramUnits();
  installAi();
  installNotifications();
  installTableData();
  installDashboards();
  installReports();
  installTestWindows();
  installCreateDialog();
  installPrivileges();
  installDesign();
  installAdvancedSearch();
  installSessionManager();
  installSchemaCompare();
}
