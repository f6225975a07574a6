// Short notices in the lower right corner; they fade, errors later, none while the pointer is on them.
import { dismissNotice, holdNotices, useMessages } from "./messages";

export function Notices() {
  const notices = useMessages((s) => s.notices);
  if (!notices.length) return null;
  return (
    <div className="tazlo-notices" aria-live="polite" onMouseEnter={() => holdNotices(true)} onMouseLeave={() => holdNotices(false)}>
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
          <button type="button" className="tazlo-notice-close" aria-label="Close" onClick={() => dismissNotice(n.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
