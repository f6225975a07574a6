// Short notices in the lower right corner; they fade, errors later, none while the pointer is on them.
import { dismissNotice, holdNotices, useMessages } from "./messages";

/** Docked, the notices take a strip of their own above the status bar, so they never cover a window's rows. */
export function Notices({ docked = false }: { docked?: boolean }) {
  const notices = useMessages((s) => s.notices);
  if (!notices.length) return null;
  return (
    <div className={docked ? "tazlo-notices tazlo-notices-docked" : "tazlo-notices"} aria-live="polite" onMouseEnter={() => holdNotices(true)} onMouseLeave={() => holdNotices(false)}>
      {notices.map((n) => (
        <div key={n.id} className={`tazlo-notice tazlo-notice-${n.kind}`} role={n.kind === "error" ? "alert" : "status"}>
          <span className="tazlo-notice-text">
            {n.text}
            {n.helpUrl && (
              <>
                {" "}
                <a href={n.helpUrl} target="_blank" rel="noreferrer">
                  Help
                </a>
              </>
            )}
          </span>
          <button type="button" className="tazlo-notice-close" aria-label="Close" onClick={(e) => closeNotice(n.id, e.clientX, e.clientY)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}

// The closed notice takes the pointer's leave with it: once it is gone, the hold stays only
// while the pointer still lies on a notice, else the others would never fade.
function closeNotice(id: number, x: number, y: number): void {
  dismissNotice(id);
  requestAnimationFrame(() => {
    if (!document.elementFromPoint(x, y)?.closest(".tazlo-notice")) holdNotices(false);
  });
}
