import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { memoryPreferences, SHELL_DEFAULTS, setPreferenceAccess } from "../services/prefs";
import { EnvironmentBadge, type IndicatorPlace } from "./EnvironmentBadge";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function shown(user: Record<string, unknown>, connection: Record<string, unknown>, props: { place?: IndicatorPlace; unlocked?: boolean }) {
  const p = memoryPreferences({ ...SHELL_DEFAULTS, "appearance.indicator.editor": true });
  setPreferenceAccess(p);
  void p.set(user, "user");
  void p.set(connection, "connection", "c1");
  const host = document.createElement("div");
  const root = createRoot(host);
  act(() => root.render(<EnvironmentBadge connectionId="c1" {...props} />));
  const badge = host.querySelector<HTMLElement>(".tazlo-statusbar-badge");
  const out = badge ? { text: badge.textContent, color: badge.style.background, title: badge.title } : null;
  act(() => root.unmount());
  return out;
}

describe("the environment badge", () => {
  it("shows the class in its colour where its indicator is on", () => {
    const prod = { "connection.environment": "production" };
    const cases: [Record<string, unknown>, Record<string, unknown>, { place?: IndicatorPlace; unlocked?: boolean }, ReturnType<typeof shown>][] = [
      [{}, prod, { place: "statusBar" }, { text: "PRODUCTION", color: "rgb(220, 38, 38)", title: "Protected connection" }],
      [{}, prod, { place: "statusBar", unlocked: true }, { text: "PRODUCTION · UNLOCKED", color: "rgb(220, 38, 38)", title: "Protected connection" }],
      [{ "appearance.indicator.statusBar": false }, prod, { place: "statusBar" }, null],
      [{ "appearance.indicator.enabled": false }, prod, { place: "editor" }, null],
      // the Connection Manager's preview ignores the switches
      [{ "appearance.indicator.enabled": false }, prod, {}, { text: "PRODUCTION", color: "rgb(220, 38, 38)", title: "Protected connection" }],
      [{}, { "connection.environment": "test", "appearance.indicator.color.test": "#123456" }, { place: "editor", unlocked: true }, { text: "TEST", color: "rgb(18, 52, 86)", title: "Connection classification" }],
      [{}, {}, { place: "statusBar" }, null],
    ];
    for (const [user, connection, props, want] of cases) expect(shown(user, connection, props), JSON.stringify([user, connection, props])).toEqual(want);
  });
});
