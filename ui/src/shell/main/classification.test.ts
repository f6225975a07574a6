import { describe, expect, it } from "vitest";
import { classificationOf } from "./classification";

const getter = (values: Record<string, unknown>) => (key: string) => values[key];

describe("classificationOf", () => {
  it.each<[string, Record<string, unknown>, { label: string; protected: boolean; color?: string } | null]>([
    ["not classified", { "connection.environment": "none" }, null],
    ["empty", { "connection.environment": "" }, null],
    ["production is always protected", { "connection.environment": "production", "appearance.indicator.color.production": "#dc2626" }, { label: "PRODUCTION", protected: true, color: "#dc2626" }],
    ["uat alone is not protected", { "connection.environment": "uat", "security.protectedEnvironments": "production" }, { label: "UAT", protected: false }],
    ["uat with productionUat", { "connection.environment": "uat", "security.protectedEnvironments": "productionUat" }, { label: "UAT", protected: true }],
    ["test with all", { "connection.environment": "test", "security.protectedEnvironments": "all" }, { label: "TEST", protected: true }],
    ["development with productionUat", { "connection.environment": "development", "security.protectedEnvironments": "productionUat" }, { label: "DEVELOPMENT", protected: false }],
    ["custom with a label keeps its case", { "connection.environment": "custom", "connection.environment.customLabel": "Staging EU" }, { label: "Staging EU", protected: false }],
    ["custom without a label", { "connection.environment": "custom", "connection.environment.customLabel": "  " }, { label: "CUSTOM", protected: false }],
  ])("%s", (_name, values, expected) => {
    const c = classificationOf(getter(values), "conn-1");
    if (expected == null) expect(c).toBeNull();
    else expect(c).toMatchObject(expected);
  });

  it("needs a connection", () => {
    expect(classificationOf(getter({ "connection.environment": "production" }), null)).toBeNull();
  });
});
