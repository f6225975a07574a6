// The records of one client-program job as the core reads them, the backup
// formats offered (also by the Tasks window) and the starting options.

export type BackupFormat = "custom" | "plain" | "directory" | "tar" | "globals";
export type Content = "all" | "schema" | "data";

/** One pg_dump or pg_dumpall run; always sent with all 19 keys, in this order. */
export interface BackupOptions {
  file: string;
  format: string;
  compression: number | null;
  content: string;
  schemas: string[];
  excludeSchemas: string[];
  tables: string[];
  excludeTables: string[];
  excludeTableData: string[];
  noOwner: boolean;
  noPrivileges: boolean;
  clean: boolean;
  ifExists: boolean;
  create: boolean;
  dataAs: string;
  rowsPerInsert: number | null;
  jobs: number | null;
  encoding: string;
  noRolePasswords: boolean;
}

/** One pg_restore or psql run, with the chosen archive items. */
export interface RestoreOptions {
  file: string;
  database: string;
  content: string;
  clean: boolean;
  ifExists: boolean;
  create: boolean;
  singleTransaction: boolean;
  exitOnError: boolean;
  noOwner: boolean;
  noPrivileges: boolean;
  jobs: number | null;
  schemas: string[];
  items: string[];
}

export interface ToolInfo {
  name: string;
  path: string | null;
  version: string | null;
  major: number | null;
}

export interface ArchiveItem {
  line: string;
  id: string;
  kind: string;
  schema: string;
  name: string;
  owner: string;
}

/** Items column by column, as a long listing comes in parts: item i is line[i], id[i], … */
export interface ArchiveItemColumns {
  line: string[];
  id: string[];
  kind: string[];
  schema: string[];
  name: string[];
  owner: string[];
}

export function appendItemColumns(items: ArchiveItem[], c: ArchiveItemColumns): void {
  for (let i = 0; i < c.line.length; i++) {
    items.push({ line: c.line[i], id: c.id[i], kind: c.kind[i], schema: c.schema[i], name: c.name[i], owner: c.owner[i] });
  }
}

export type ToolEvent =
  | { kind: "started"; tool: string; version: string; command: string }
  | { kind: "line"; text: string };

export interface ToolOutcome {
  success: boolean;
  cancelled: boolean;
  exitCode: number | null;
  seconds: number;
  bytes: number | null;
  errors: string[];
}

export function defaultBackupOptions(): BackupOptions {
  return {
    file: "",
    format: "custom",
    compression: null,
    content: "all",
    schemas: [],
    excludeSchemas: [],
    tables: [],
    excludeTables: [],
    excludeTableData: [],
    noOwner: false,
    noPrivileges: false,
    clean: false,
    ifExists: true,
    create: false,
    dataAs: "copy",
    rowsPerInsert: null,
    jobs: null,
    encoding: "",
    noRolePasswords: false,
  };
}

export function defaultRestoreOptions(): RestoreOptions {
  return {
    file: "",
    database: "",
    content: "all",
    clean: false,
    ifExists: true,
    create: false,
    singleTransaction: true,
    exitOnError: true,
    noOwner: false,
    noPrivileges: false,
    jobs: null,
    schemas: [],
    items: [],
  };
}

export interface FormatInfo {
  value: BackupFormat;
  label: string;
  description: string;
  extension: string | null;
}

export const BACKUP_FORMATS: readonly FormatInfo[] = [
  {
    value: "custom",
    label: "Custom (.backup)",
    description:
      "pg_dump's compressed archive: pg_restore restores all of it or the objects chosen, in any order, in parallel. The usual choice.",
    extension: "backup",
  },
  {
    value: "plain",
    label: "Plain SQL (.sql)",
    description: "A script of SQL statements, readable and editable; restored by running it (psql).",
    extension: "sql",
  },
  {
    value: "directory",
    label: "Directory",
    description: "A folder with a file per table: dumped and restored in parallel (Jobs), for large databases.",
    extension: null,
  },
  { value: "tar", label: "Tar (.tar)", description: "A tar archive of the directory format, without compression.", extension: "tar" },
  {
    value: "globals",
    label: "Roles and tablespaces",
    description:
      "pg_dumpall --globals-only: the server's roles (users, groups) and tablespaces, which a database's backup leaves out. A SQL script.",
    extension: "sql",
  },
];

export function formatInfo(format: string): FormatInfo {
  return BACKUP_FORMATS.find((f) => f.value === format) ?? BACKUP_FORMATS[0];
}

export const CONTENT_CHOICES: readonly { value: Content; label: string }[] = [
  { value: "all", label: "Definitions and rows" },
  { value: "schema", label: "Definitions only" },
  { value: "data", label: "Rows only" },
];
