// The frame of every modal dialog: overlay, dialog element of a width,
// body, optional footer and help topic; Escape closes it unless a text area
// has the focus. It holds the focus while it is open.
import { useRef, type ReactNode } from "react";
import { HelpButton } from "./HelpButton";
import type { HelpTopic } from "../../help/manual/topics";
import { useModalFocus } from "./modalFocus";

export interface DialogFrameProps {
  title?: string;
  width?: number;
  helpTopic?: HelpTopic;
  onClose(): void;
  footer?: ReactNode;
  children: ReactNode;
  bodyClassName?: string;
  label?: string;
  overlayClassName?: string;
}

export function DialogFrame({ title, width = 420, helpTopic, onClose, footer, children, bodyClassName, label, overlayClassName }: DialogFrameProps) {
  const ref = useRef<HTMLDivElement>(null);
  const overlay = useRef<HTMLDivElement>(null);
  useModalFocus(overlay, onClose);
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key !== "Escape") return;
    if (document.activeElement instanceof HTMLTextAreaElement) return;
    e.preventDefault();
    e.stopPropagation();
    onClose();
  };
  return (
    <div ref={overlay} className={"tazlo-overlay " + (overlayClassName ?? "tazlo-dialog-overlay")} onKeyDown={onKeyDown}>
      <div
        ref={ref}
        className="tazlo-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={label ?? title}
        style={{ width }}
        data-help={helpTopic}
      >
        {title && <div className="tazlo-dialog-header">{title}</div>}
        <div className={"tazlo-dialog-body" + (bodyClassName ? " " + bodyClassName : "")}>{children}</div>
        {(footer || helpTopic) && (
          <div className="tazlo-dialog-footer">
            {helpTopic && <HelpButton topic={helpTopic} />}
            {footer}
          </div>
        )}
      </div>
    </div>
  );
}
