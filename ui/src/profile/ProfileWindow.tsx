// The data profile window, its progress dialog and its chips in the tray.
import { Binary, Calendar, FileText, Hash, Loader2, Maximize2, Type, X } from "lucide-react";
import { useMemo, useRef, useState } from "react";
import { writeBinaryFile, openFileDefault } from "../exports/io";
import { addTrayPart } from "../exports/trayParts";
import { safeFileName } from "../exports/fileNames";
import { getPreference } from "../shell/preferenceSource";
import { DialogFrame } from "../shell/services/DialogFrame";
import { defaultFolder, saveFileDialog } from "../shell/services/desktop";
import { notify, showError } from "../shell/services/messages";
import { printHtml } from "../shell/services/print";
import { buildDocx } from "./docx";
import { cancelProfile, dismissProfile, minimizeProfile, restoreProfile, useProfileJobs, type DataProfile, type ProfileJob } from "./jobs";
import type { ColumnProfile } from "./profileColumn";
import { cardinalityWords } from "./profileColumn";
import { svgToPng } from "./render";
import { buildProfilePdf } from "./pdf";
import { printDocument, scopeLine } from "./report";
import { axisLabels, binTip, PARTIAL_NOTE, sections, shareWidth, tiles, type HistogramView, type Section } from "./sections";
import { countText, percent } from "./texts";
import "./profile.css";

function KindIcon({ kind }: { kind: string }) {
  const size = 13;
  if (kind === "number") return <Hash size={size} aria-label="number" />;
  if (kind === "date") return <Calendar size={size} aria-label="date" />;
  if (kind === "binary") return <Binary size={size} aria-label="binary" />;
  if (kind === "lob") return <FileText size={size} aria-label="large value" />;
  return <Type size={size} aria-label="text" />;
}

function Histogram({ h }: { h: HistogramView }) {
  if (!h.bins.length) return <p className="tp-muted">No values to show.</p>;
  const max = Math.max(1, ...h.bins.map((b) => b.count));
  const whole = h.bins.reduce((a, b) => a + b.count, 0);
  const W = 600, H = 150;
  const slot = W / h.bins.length;
  const labels = axisLabels(h);
  return (
    <div className="tp-hist">
      <svg viewBox={`0 0 ${W} ${H + 4}`} width="100%" height={H + 4} preserveAspectRatio="none" role="img" aria-label="Histogram">
        {[0.25, 0.5, 0.75].map((q) => <line key={q} x1={0} x2={W} y1={H - H * q} y2={H - H * q} stroke="var(--tazlo-border)" strokeDasharray="3 3" />)}
        {h.bins.map((b, i) => {
          const hgt = b.count ? Math.max(2, (H * b.count) / max) : 0;
          return (
            <rect key={i} x={i * slot + Math.min(2, slot * 0.1)} y={H - hgt} width={Math.max(0.5, slot - 2 * Math.min(2, slot * 0.1))} height={hgt} className="tp-bar">
              <title>{binTip(h, b, whole)}</title>
            </rect>
          );
        })}
      </svg>
      <span className="tp-hist-max" title="The fullest bar">{countText(max)}</span>
      <div className="tp-hist-axis">{labels.map((l, i) => <span key={i}>{l}</span>)}</div>
    </div>
  );
}

function SectionView({ s }: { s: Section }) {
  return (
    <section className="tp-section">
      <h3>{s.title}</h3>
      {s.intro && <p className="tp-muted">{s.intro}</p>}
      {s.figures.length > 0 && (
        <dl className="tp-figures">
          {s.figures.map((f) => (
            <div key={f.label} title={f.tip}><dt>{f.label}</dt><dd>{f.value}</dd></div>
          ))}
        </dl>
      )}
      {s.bar !== undefined && <div className="tp-complete"><div style={{ width: `${(s.bar * 100).toFixed(1)}%` }} /></div>}
      {s.note && <p className="tp-note">{s.note}</p>}
      {s.histogram && <Histogram h={s.histogram} />}
      {s.table && (
        <table className="tp-table">
          <thead><tr><th>{s.table.caption}</th><th>Count</th><th>%</th><th /></tr></thead>
          <tbody>
            {s.table.rows.map((r, i) => (
              <tr key={i}>
                <td className={s.table!.mono ? "tazlo-mono" : ""} title={r.full}>{r.value}</td>
                <td className="tp-num">{countText(r.count)}</td>
                <td className="tp-num">{percent(r.count, s.table!.whole)}</td>
                <td className="tp-share"><div style={{ width: `${shareWidth(r.count, s.table!.whole)}%` }} /></td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

function ColumnDetails({ p }: { p: ColumnProfile }) {
  return (
    <div className="tp-details" aria-label={`Profile of ${p.name}`}>
      <h2><KindIcon kind={p.kind} /> {p.name} <span className="tp-muted">{p.dataType || p.kind}</span></h2>
      <div className="tp-tiles">
        {tiles(p).map((t) => (
          <div key={t.label} className="tp-tile" title={t.tip}>
            {t.ring !== undefined && (
              <svg width={34} height={34} viewBox="0 0 36 36" className="tp-ring" aria-hidden>
                <circle cx={18} cy={18} r={15} fill="none" stroke="var(--tazlo-border)" strokeWidth={4} />
                <circle cx={18} cy={18} r={15} fill="none" stroke="var(--tazlo-accent)" strokeWidth={4} strokeDasharray={`${(t.ring * 94.25).toFixed(2)} 94.25`} transform="rotate(-90 18 18)" />
              </svg>
            )}
            <div><div className="tp-tile-value">{t.value}</div><div className="tp-tile-label">{t.label}</div><div className="tp-muted">{t.note}</div></div>
          </div>
        ))}
      </div>
      {p.partial && <p className="tp-warning">{PARTIAL_NOTE}</p>}
      {sections(p).map((s) => <SectionView key={s.title} s={s} />)}
    </div>
  );
}

type Output = "print" | "word" | "pdf";

export function ProfileWindow({ job }: { job: ProfileJob }) {
  const profile = job.profile as DataProfile;
  const [query, setQuery] = useState("");
  const [ticked, setTicked] = useState<Set<number>>(() => new Set(profile.columns.map((c) => c.column)));
  const [current, setCurrent] = useState(profile.focus ?? profile.columns[0]?.column ?? 0);
  const [step, setStep] = useState<string | null>(null);
  const body = useRef<HTMLDivElement>(null);
  const shown = useMemo(() => profile.columns.filter((c) => c.name.toLowerCase().includes(query.toLowerCase())), [profile, query]);
  const col = profile.columns.find((c) => c.column === current) ?? profile.columns[0];
  const chosen = profile.columns.filter((c) => ticked.has(c.column));
  const allShownTicked = shown.length > 0 && shown.every((c) => ticked.has(c.column));
  const someShownTicked = shown.some((c) => ticked.has(c.column));
  const withNulls = profile.columns.filter((c) => c.nulls > 0).length;
  const keys = profile.columns.filter((c) => c.rows > 0 && c.nulls === 0 && c.unique === c.values).length;
  const rows = profile.columns[0]?.rows ?? 0;
  const close = () => dismissProfile(job.id);
  const vars = {
    "--tp-font": `${Number(getPreference("grid.font.size")) || 13}px`,
    "--tp-row": `${Number(getPreference("grid.row.height")) || 28}px`,
    "--tp-header": `${Number(getPreference("grid.header.height")) || 30}px`,
  } as React.CSSProperties;
  const lines = String(getPreference("grid.gridLines") ?? "both");
  const alternate = getPreference("grid.alternateRows") !== false;

  const output = async (what: Output) => {
    if (!chosen.length || step) return;
    try {
      if (what === "print") {
        printHtml(printDocument(profile, chosen));
        return;
      }
      const kind = what === "word" ? "Word document" : "PDF document";
      const ext = what === "word" ? "docx" : "pdf";
      const name = `${safeFileName(`Profile ${profile.title}`)}.${ext}`;
      const path = await saveFileDialog({ title: `Export the data profile to ${kind}`, defaultPath: defaultFolder("exports", name) ?? name, filters: [{ name: kind, extensions: [ext] }] });
      if (!path) return;
      setStep(what === "word" ? "Writing the Word document…" : "Writing the PDF document…");
      const bytes = what === "word" ? await buildDocx(profile, chosen, (svg) => svgToPng(svg, 2)) : buildProfilePdf(profile, chosen);
      await writeBinaryFile(path, bytes);
      notify.info(`The data profile (${chosen.length} column${chosen.length === 1 ? "" : "s"}) was saved to ${path}`);
      void openFileDefault(path).catch(showError);
    } catch (e) {
      showError(e instanceof Error ? e.message : String(e));
    } finally {
      setStep(null);
    }
  };
  const tip = (prefix: string) => (chosen.length ? `${prefix}The ${chosen.length} ticked column${chosen.length === 1 ? "" : "s"}, each on its own page` : `${prefix}Tick the columns to include first`);

  return (
    <DialogFrame
      title={`Data profile: ${profile.title}`}
      width={1180}
      onClose={close}
      helpTopic="data-profiling"
      overlayClassName="tazlo-dialog-overlay tp-overlay"
      footer={
        <>
          <span className="tp-footnote">{step ?? `${chosen.length} of ${profile.columns.length} columns ticked for Print, Word and PDF. Computed in Tazlo IDE from the rows read.`}</span>
          <button type="button" className="tazlo-button" disabled={!chosen.length || !!step} title={tip("")} onClick={() => void output("print")}>Print…</button>
          <button type="button" className="tazlo-button" disabled={!chosen.length || !!step} title={tip("Word document (.docx): ").replace(": T", ": t")} onClick={() => void output("word")}>Word…</button>
          <button type="button" className="tazlo-button" disabled={!chosen.length || !!step} title={tip("PDF document: ").replace(": T", ": t")} onClick={() => void output("pdf")}>PDF…</button>
          <button type="button" className="tazlo-button tazlo-button-primary" onClick={close}>Close</button>
        </>
      }
    >
      <div className={`tp-root tp-lines-${lines}${alternate ? " tp-alt" : ""}`} style={vars} ref={body}>
        <div className="tp-chips">
          <span className="tp-chip" title="Rows profiled">{countText(rows)} rows</span>
          <span className="tp-chip">{countText(profile.columns.length)} columns</span>
          <span className={"tp-chip" + (withNulls > 0 ? " tp-chip-warn" : "")} title="Columns with at least one NULL">{countText(withNulls)} with NULLs</span>
          <span className="tp-chip" title="Columns with no NULL and every value different: candidates for a key">{countText(keys)} unique (key candidates)</span>
          <span className="tp-scope">{scopeLine(profile)}</span>
        </div>
        <div className="tp-main">
          <div className="tp-list">
            <input className="tp-find" placeholder="Find a column" aria-label="Find a column" value={query} onChange={(e) => setQuery(e.target.value)} />
            <table className="tp-columns">
              <thead>
                <tr>
                  <th>
                    <input type="checkbox" aria-label="Tick every column shown" title="Tick or untick every column shown, for Print, Word and PDF"
                      checked={allShownTicked} ref={(el) => { if (el) el.indeterminate = someShownTicked && !allShownTicked; }}
                      onChange={(e) => setTicked((t) => {
                        const n = new Set(t);
                        for (const c of shown) e.target.checked ? n.add(c.column) : n.delete(c.column);
                        return n;
                      })} />
                  </th>
                  <th>Column</th><th>NULL</th><th>Distinct</th><th>Unique</th><th>Card.</th>
                </tr>
              </thead>
              <tbody>
                {shown.map((c) => (
                  <tr key={c.column} className={c.column === col?.column ? "tp-current" : ""} title={`${c.name}\n${c.dataType || c.kind}\n${cardinalityWords(c)}`} onClick={() => setCurrent(c.column)}>
                    <td onClick={(e) => e.stopPropagation()}>
                      <input type="checkbox" aria-label={`Tick ${c.name}`} checked={ticked.has(c.column)} onChange={(e) => setTicked((t) => {
                        const n = new Set(t);
                        e.target.checked ? n.add(c.column) : n.delete(c.column);
                        return n;
                      })} />
                    </td>
                    <td className="tp-colname"><KindIcon kind={c.kind} /> <span>{c.name}</span> <span className="tp-muted">{c.dataType}</span></td>
                    <td className="tp-num">{percent(c.nulls, c.rows)}<div className="tp-nullbar"><div style={{ width: `${(c.nullRate * 100).toFixed(1)}%` }} /></div></td>
                    <td className="tp-num">{countText(c.distinct)}</td>
                    <td className="tp-num">{countText(c.unique)}</td>
                    <td className="tp-num">{c.cardinality.toFixed(3)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          {col && <ColumnDetails p={col} />}
        </div>
      </div>
    </DialogFrame>
  );
}

function ProgressDialog({ job }: { job: ProfileJob }) {
  return (
    <DialogFrame
      title={`Data profiling: ${job.title}`}
      width={480}
      helpTopic="data-profiling"
      onClose={() => minimizeProfile(job.id)}
      footer={
        <>
          <button type="button" className="tazlo-button" title="Keep profiling in the background; the profile opens when it is ready" onClick={() => minimizeProfile(job.id)}>Minimize</button>
          <button type="button" className="tazlo-button" onClick={() => cancelProfile(job.id)}>Cancel</button>
        </>
      }
    >
      <p className="tx-progress" role="status"><Loader2 size={16} className="tx-spin" /> {job.progress}</p>
      <p className="tx-note">Minimize to keep working; the profile opens by itself when it is ready.</p>
    </DialogFrame>
  );
}

/** Chips of minimised running profiles, in the shared tray. */
export function ProfileChips() {
  const jobs = useProfileJobs((s) => s.jobs).filter((j) => j.state === "running" && j.minimized);
  return (
    <>
      {jobs.map((j) => (
        <div key={"p" + j.id} className="tx-chip">
          <button type="button" className="tx-chip-main" title="Show the progress of the profile" onClick={() => restoreProfile(j.id)}>
            <Loader2 size={13} className="tx-spin" /> <b>{`Profile of ${j.title}`}</b> <span>{j.progress}</span>
          </button>
          <button type="button" className="tx-chip-button" title="Show the progress of the profile" aria-label="Show the progress of the profile" onClick={() => restoreProfile(j.id)}><Maximize2 size={12} /></button>
          <button type="button" className="tx-chip-button" title="Cancel the profile" aria-label="Cancel the profile" onClick={() => cancelProfile(j.id)}><X size={12} /></button>
        </div>
      ))}
    </>
  );
}

addTrayPart({
  active: () => useProfileJobs.getState().jobs.some((j) => j.state === "running" && j.minimized),
  subscribe: (listener) => useProfileJobs.subscribe(listener),
  Chips: ProfileChips,
});

export function ProfileHost() {
  const jobs = useProfileJobs((s) => s.jobs);
  return (
    <>
      {jobs.map((j) =>
        j.state === "done" ? <ProfileWindow key={j.id} job={j} /> : j.shown && !j.minimized ? <ProgressDialog key={j.id} job={j} /> : null,
      )}
    </>
  );
}
