// The maker's addresses and the copyright, set when the core was built.
import { call } from "../commands/client";

export interface BuildSettings {
  site: string;
  supportEmail: string;
  website: string;
  copyrightHolder: string;
  copyrightYear: string;
  updateFeed: string;
}

let cached: Promise<BuildSettings> | null = null;

export function buildSettings(): Promise<BuildSettings> {
  cached ??= call<BuildSettings>("build_settings").catch((e) => {
    cached = null;
    throw e;
  });
  return cached;
}

/** Host name of an address ("" when it is not one). */
export function hostOf(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return "";
  }
}
