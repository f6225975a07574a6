import { describe, expect, it } from "vitest";
import { updatesAtMostOncePerFrame } from "./updates";

// Steps: "n" a notification's update asked for, "t" the next task, "f" a frame.
function play(steps: string): string[] {
  const frames: (() => void)[] = [];
  const tasks: (() => void)[] = [];
  const ran: string[] = [];
  const schedule = updatesAtMostOncePerFrame((fn) => frames.push(fn), (fn) => tasks.push(fn));
  let n = 0;
  for (const s of steps) {
    if (s === "n") {
      const name = `u${++n}`;
      schedule(() => ran.push(name));
    } else if (s === "t") tasks.splice(0).forEach((fn) => fn());
    else frames.splice(0).forEach((fn) => fn());
    ran.push(s);
  }
  return ran.filter((r) => r.startsWith("u") || r === "f").join(" ").split(" ");
}

describe("list updates", () => {
  it.each<[string, string, string]>([
    ["alone: at once, not at the next frame", "ntf", "u1 f"],
    ["a burst: the first at once, then one a frame", "ntnnfnf", "u1 u2 u3 f u4 f"],
    ["quiet again after a frame with nothing new", "ntffntf", "u1 f f u2 f"],
    ["asked while a frame is due: that frame takes it", "nntf", "u1 u2 f"],
  ])("%s", (_, steps, want) => expect(play(steps).join(" ")).toBe(want));
});
