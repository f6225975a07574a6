// About Tazlo IDE, and the viewer of the licence agreement and notices.
import { useEffect, useState } from "react";
import { writeTextFile } from "../platform/fs";
import { openUrl } from "../platform/opener";
import { DialogFrame } from "../shell/services/DialogFrame";
import { saveFileDialog } from "../shell/services/desktop";
import { buildSettings, type BuildSettings } from "./buildSettings";
import { DOCUMENTS, loadDocument, type DocumentId } from "./documents";
import { openHelpDialog } from "./helpStore";
import { versions } from "./versions";

const text = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : String(e));

export function AboutDialog({ connectionLabel, onClose }: { connectionLabel: string | null; onClose(): void }) {
  const [version, setVersion] = useState("?");
  const [settings, setSettings] = useState<BuildSettings | null>(null);
  useEffect(() => {
    void versions().then((v) => setVersion(v.version));
    void buildSettings().then(setSettings, () => {});
  }, []);
  return (
    <DialogFrame
      label="About Tazlo IDE"
      width={560}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="tazlo-button" onClick={() => openHelpDialog({ kind: "document", doc: "eula" })}>License agreement…</button>
          <button type="button" className="tazlo-button" onClick={() => openHelpDialog({ kind: "document", doc: "notices" })}>Third-party notices…</button>
          <span className="tazlo-report-spacer" />
          <button type="button" className="tazlo-button tazlo-button-primary" onClick={onClose} autoFocus>OK</button>
        </>
      }
    >
      <div className="tazlo-about">
        <div className="tazlo-about-mark" aria-hidden="true">T</div>
        <h2 className="tazlo-about-title">
          Tazlo IDE for Postgre<span className="tazlo-about-accent">SQ</span>L
        </h2>
        <p className="tazlo-about-line">The free IDE for PostgreSQL</p>
        <dl className="tazlo-about-list">
          <dt>Version</dt>
          <dd>{version}</dd>
          <dt>Connection</dt>
          <dd>{connectionLabel || "Not connected"}</dd>
          <dt>Website</dt>
          <dd>
            {settings ? (
              <button type="button" className="tazlo-link" onClick={() => void openUrl(settings.website)}>{settings.website}</button>
            ) : "…"}
          </dd>
        </dl>
        <p className="tazlo-about-small">© {settings?.copyrightYear ?? ""} {settings?.copyrightHolder ?? ""}. All rights reserved.</p>
        <p className="tazlo-about-small">
          Postgres, PostgreSQL and the Slonik Logo are trademarks or registered trademarks of the PostgreSQL Community Association of Canada. Tazlo IDE for
          PostgreSQL is made by {settings?.copyrightHolder ?? "its maker"} and is not affiliated with, endorsed or sponsored by the PostgreSQL project.
        </p>
      </div>
    </DialogFrame>
  );
}

export function DocumentViewer({ doc, onClose }: { doc: DocumentId; onClose(): void }) {
  const meta = DOCUMENTS[doc];
  const [body, setBody] = useState<string | null>(null);
  const [error, setError] = useState("");
  const [note, setNote] = useState("");
  useEffect(() => {
    let live = true;
    void loadDocument(doc).then(
      (t) => live && setBody(t),
      (e) => live && setError(`The text could not be loaded: ${text(e)}`),
    );
    return () => {
      live = false;
    };
  }, [doc]);
  const save = async () => {
    if (body === null) return;
    try {
      const path = await saveFileDialog({ title: `Save ${meta.title.toLowerCase()}`, defaultPath: meta.saveName, filters: [{ name: "Text", extensions: ["txt"] }] });
      if (!path) return;
      await writeTextFile(path, body);
      setNote(`Saved to ${path}`);
    } catch (e) {
      setNote(`The text could not be saved: ${text(e)}`);
    }
  };
  return (
    <DialogFrame
      title={meta.title}
      width={900}
      onClose={onClose}
      footer={
        <>
          {note && <span className="tazlo-report-info" role="status">{note}</span>}
          <span className="tazlo-report-spacer" />
          <button type="button" className="tazlo-button" disabled={body === null} onClick={() => void save()}>Save as…</button>
          <button type="button" className="tazlo-button tazlo-button-primary" onClick={onClose} autoFocus>Close</button>
        </>
      }
    >
      <pre className="tazlo-document-text" tabIndex={0}>{error || body || "Loading…"}</pre>
    </DialogFrame>
  );
}
