// The named profiles of the formatter pages: save the current options as a profile, edit,
// update, duplicate, export, delete and import profile files.
import { useState } from "react";
import { openFileDialog, saveFileDialog } from "../../../shell/services/desktop";
import { readTextFile, writeTextFile } from "../../../platform/fs";
import { userProfiles, type UserProfile } from "../options";
import {
  deleteProfile, duplicateProfile, editProfileValues, importProfile, PROFILES_INTRO, profileFileName, profileFileText, renameProfile,
  saveProfile, updateProfile,
} from "../profiles";
import type { FormatterPanelProps, PanelFiles } from "./types";

const FILTERS = [{ name: "Tazlo IDE formatter profile", extensions: ["json"] }];

export const desktopFiles: PanelFiles = {
  saveDialog: (o) => saveFileDialog(o),
  openDialog: async (o) => {
    const picked = await openFileDialog({ ...o, multiple: false });
    return Array.isArray(picked) ? (picked[0] ?? null) : picked;
  },
  read: (p) => readTextFile(p),
  write: (p, t) => writeTextFile(p, t),
};

const reason = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function FormatterProfilesPanel({ get, set, userLayer, report, files = desktopFiles }: FormatterPanelProps) {
  const [name, setName] = useState("");
  const profiles = userProfiles(get);
  const store = (list: UserProfile[]) => set({ "formatter.userProfiles": list });

  const save = () => {
    if (name.trim() === "") return;
    const r = saveProfile(name, profiles, get);
    store(r.profiles);
    setName("");
    report(r.status);
  };
  const edit = (p: UserProfile) => {
    const r = editProfileValues(p, get);
    set(r.values);
    report(r.status);
  };
  const exportProfile = async (p: UserProfile) => {
    try {
      const path = await files.saveDialog({ defaultPath: profileFileName(p.id), filters: FILTERS });
      if (!path) return;
      await files.write(path, profileFileText(p));
      report(`Profile exported to ${path}`);
    } catch (e) {
      report(`Export failed: ${reason(e)}`);
    }
  };
  const importFile = async () => {
    try {
      const path = await files.openDialog({ filters: FILTERS });
      if (!path) return;
      const r = importProfile(await files.read(path), userProfiles(get), get);
      if ("error" in r) {
        report(r.error);
        return;
      }
      store(r.profiles);
      report(r.status);
    } catch (e) {
      report(`Import failed: ${reason(e)}`);
    }
  };

  return (
    <div className="tazlo-formatter-profiles" data-panel="formatterProfiles">
      <p className="tazlo-preferences-note">{PROFILES_INTRO}</p>
      <div className="tazlo-preferences-row">
        <input
          className="tazlo-input"
          data-field="formatter.newProfileName"
          placeholder="New profile name"
          value={name}
          disabled={!userLayer}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && save()}
        />
        <button type="button" className="tazlo-button" data-action="saveProfile" disabled={!userLayer || name.trim() === ""} onClick={save}>
          Save current options as profile
        </button>
        <button type="button" className="tazlo-button" data-action="importProfile" disabled={!userLayer} onClick={() => void importFile()}>
          Import…
        </button>
      </div>
      {profiles.length === 0 ? (
        <p className="tazlo-preferences-note" data-testid="no-profiles">No user profiles yet.</p>
      ) : (
        <table className="tazlo-formatter-profile-table">
          <thead>
            <tr>
              <th>Name</th>
              <th>Id (for --@format)</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {profiles.map((p) => (
              <tr key={p.id} data-profile={p.id}>
                <td>
                  <input
                    className="tazlo-input"
                    aria-label={`Name of ${p.id}`}
                    value={p.name}
                    disabled={!userLayer}
                    onChange={(e) => store(renameProfile(p.id, e.target.value, profiles))}
                  />
                </td>
                <td>
                  <code>{p.id}</code>
                </td>
                <td className="tazlo-formatter-profile-actions">
                  <button type="button" className="tazlo-button" data-action="edit" onClick={() => edit(p)}>Edit</button>
                  <button type="button" className="tazlo-button" data-action="update" disabled={!userLayer} onClick={() => store(updateProfile(p.id, profiles, get))}>Update</button>
                  <button type="button" className="tazlo-button" data-action="duplicate" disabled={!userLayer} onClick={() => store(duplicateProfile(p.id, profiles))}>Duplicate</button>
                  <button type="button" className="tazlo-button" data-action="export" onClick={() => void exportProfile(p)}>Export…</button>
                  <button type="button" className="tazlo-button" data-action="delete" disabled={!userLayer} onClick={() => store(deleteProfile(p.id, profiles))}>Delete</button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
