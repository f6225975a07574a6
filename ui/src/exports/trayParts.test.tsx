import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { JobTray } from "./JobViews";
import { useJobs } from "./jobs";
import "../profile/ProfileWindow";
import { useProfileJobs, type ProfileJob } from "../profile/jobs";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const profileJob = (p: Partial<ProfileJob>): ProfileJob =>
  ({ id: 7, title: "app.orders", progress: "Reading the rows…", state: "running", minimized: true, shown: false, ...p });

describe("the tray of background jobs", () => {
  it("shows a profile's chip while it runs minimised, with no export running", async () => {
    useJobs.setState({ jobs: [] });
    const host = document.createElement("div");
    const root = createRoot(host);
    await act(async () => root.render(<JobTray />));
    expect(host.querySelector(".tx-tray")).toBeNull();

    await act(async () => useProfileJobs.setState({ jobs: [profileJob({})] }));
    expect(host.querySelector(".tx-tray")?.textContent).toContain("Profile of app.orders");

    await act(async () => useProfileJobs.setState({ jobs: [profileJob({ minimized: false })] }));
    expect(host.querySelector(".tx-tray")).toBeNull();
    await act(async () => root.unmount());
  });
});
