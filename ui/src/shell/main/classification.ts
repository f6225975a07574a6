// The classification of a connection (production, UAT, …) from its
// connection-scoped preferences: label, colour and whether it is protected.

export interface Classification {
  value: string;
  label: string;
  color: string;
  protected: boolean;
}

const OPTION_LABELS: Record<string, string> = {
  development: "Development",
  test: "Test",
  uat: "UAT",
  production: "Production",
  custom: "Custom",
};

export type ConnectionPrefGetter = (key: string, connectionId?: string) => unknown;

export function classificationOf(get: ConnectionPrefGetter, connectionId: string | null | undefined): Classification | null {
  if (!connectionId) return null;
  const raw = get("connection.environment", connectionId);
  const value = typeof raw === "string" ? raw.trim() : "";
  if (value === "" || value === "none") return null;
  let label: string;
  if (value === "custom") {
    const custom = get("connection.environment.customLabel", connectionId);
    label = typeof custom === "string" && custom.trim() !== "" ? custom.trim() : "CUSTOM";
  } else {
    label = (OPTION_LABELS[value] ?? value).toUpperCase();
  }
  const colorRaw = get(`appearance.indicator.color.${value}`, connectionId);
  const color = typeof colorRaw === "string" && colorRaw !== "" ? colorRaw : "#7c3aed";
  const scope = get("security.protectedEnvironments", connectionId);
  const isProtected = value === "production" || (value === "uat" && scope === "productionUat") || scope === "all";
  return { value, label, color, protected: isProtected };
}
