import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { HELP_EVENT } from "../../shell/services/helpTopics";
import { WelcomeNews } from "./WelcomeNews";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;
const asked: unknown[] = [];
const onHelp = (e: Event) => asked.push((e as CustomEvent).detail);
beforeEach(() => {
  asked.length = 0;
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  window.addEventListener(HELP_EVENT, onHelp);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  window.removeEventListener(HELP_EVENT, onHelp);
});

const NEWS = '<section id="whats-new"><h2>What\'s new</h2><h3>2026-02-01</h3><ul><li>See <a href="#tasks">Tasks</a>.</li><li><a href="">All</a></li><li><a href="#gone">Gone</a></li></ul><h3>2026-01-01</h3><ul><li>Older</li></ul></section>';

describe("the Welcome window's news", () => {
  it.each([
    [1, ["2026-02-01"]],
    [4, ["2026-02-01", "2026-01-01"]],
  ])("shows %i entries at most", (count, dates) => {
    act(() => root.render(<WelcomeNews count={count} html={NEWS} />));
    expect(Array.from(host.querySelectorAll("h3")).map((h) => h.textContent)).toEqual(dates);
  });

  it("says where the news is when there is none", () => {
    act(() => root.render(<WelcomeNews count={1} html={'<section id="whats-new"><h2>What\'s new</h2></section>'} />));
    expect(host.textContent).toBe("See What's new in the User Manual.");
  });

  it.each([
    ["#tasks", "tasks"],
    ["", "whats-new"],
    ["#gone", "whats-new"],
  ])("a link to %j opens the manual at %j", (href, topic) => {
    act(() => root.render(<WelcomeNews count={1} html={NEWS} />));
    const link = host.querySelector<HTMLAnchorElement>(`a[href="${href}"]`)!;
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    act(() => void link.dispatchEvent(click));
    expect(click.defaultPrevented).toBe(true);
    expect(asked).toEqual([topic]);
  });
});
