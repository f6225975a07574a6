// The text an outside AI client needs to start the read-only MCP server on one connection.

export interface McpProfile {
  id: string;
  name: string;
  savePassword: boolean;
}

/** The client's label: "tazlo-" and the name's letters and digits, runs of others as one hyphen. */
export function serverKey(name: string): string {
  const slug = name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-/, "").replace(/-$/, "");
  return `tazlo-${slug || "postgres"}`;
}

/** The client settings, or "" until a profile and the program's path are known. */
export function settingsText(program: string, profile: McpProfile | null | undefined): string {
  if (!profile || !program) return "";
  return JSON.stringify({ mcpServers: { [serverKey(profile.name)]: { command: program, args: ["--mcp", profile.id] } } }, null, 2);
}

/** The opener's connection when it is a profile, else the first profile. */
export function initialSelection(requested: string | null | undefined, profiles: McpProfile[]): string {
  if (requested) return requested;
  return profiles[0]?.id ?? "";
}
