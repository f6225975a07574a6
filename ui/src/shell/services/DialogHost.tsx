// Draws the open questions of the dialogs service, one above the other.
import { useEffect, useState } from "react";
import { DialogFrame } from "./DialogFrame";
import { setDialogHostMounted, useDialogs, type DialogRequest } from "./dialogs";
import { prefs } from "./prefs";
import { shortError } from "./messages";

function bodyClass(type?: string) {
  return type === "warning" ? "tazlo-dialog-body-warning" : type === "error" ? "tazlo-dialog-body-error" : undefined;
}

function ConfirmDialog({ d }: { d: Extract<DialogRequest, { type: "confirm" }> }) {
  const [dontShow, setDontShow] = useState(false);
  const o = d.options;
  // A warning asks before something that cannot be taken back: the safe answer has the focus.
  const safeDefault = o.messageType === "warning";
  const answer = (yes: boolean) => {
    if (yes && dontShow && o.dontShowAgainKey) void prefs().set({ [o.dontShowAgainKey]: false });
    d.resolve(yes);
  };
  return (
    <DialogFrame
      onClose={() => answer(false)}
      bodyClassName={bodyClass(o.messageType)}
      label={o.messageType === "warning" ? "Warning" : "Confirm"}
      footer={
        <>
          {o.dontShowAgainKey && (
            <label className="tazlo-check">
              <input type="checkbox" checked={dontShow} onChange={(e) => setDontShow(e.target.checked)} />
              <span>Don't show this again</span>
            </label>
          )}
          <button
            type="button"
            className={"tazlo-button " + (safeDefault ? "tazlo-button-danger" : "tazlo-button-primary")}
            data-autofocus={safeDefault ? undefined : true}
            onClick={() => answer(true)}
          >
            {o.confirmText}
          </button>
          <button type="button" className="tazlo-button" data-autofocus={safeDefault ? true : undefined} onClick={() => answer(false)}>
            {o.cancelText ?? "Cancel"}
          </button>
        </>
      }
    >
      {o.message}
    </DialogFrame>
  );
}

function ChoiceDialog({ d }: { d: Extract<DialogRequest, { type: "choice" }> }) {
  const o = d.options;
  return (
    <DialogFrame
      onClose={() => d.resolve(null)}
      bodyClassName={bodyClass(o.messageType)}
      label={o.messageType === "warning" ? "Warning" : "Question"}
      footer={o.choices.map((c) => (
        <button
          key={c.id}
          type="button"
          className={"tazlo-button" + (c.variant === "primary" ? " tazlo-button-primary" : c.variant === "danger" ? " tazlo-button-danger" : "")}
          data-autofocus={c.variant === "primary" ? true : undefined}
          onClick={() => d.resolve(c.id)}
        >
          {c.label}
        </button>
      ))}
    >
      {o.message}
    </DialogFrame>
  );
}

function PromptDialog({ d }: { d: Extract<DialogRequest, { type: "prompt" }> }) {
  const o = d.options;
  const [text, setText] = useState(o.value ?? "");
  const [error, setError] = useState<string | null>(null);
  const submit = () => {
    const problem = o.validate?.(text);
    if (problem) return setError(problem);
    d.resolve(text);
  };
  return (
    <DialogFrame
      title={o.title}
      onClose={() => d.resolve(null)}
      footer={
        <>
          <button type="button" className="tazlo-button tazlo-button-primary" onClick={submit}>
            OK
          </button>
          <button type="button" className="tazlo-button" onClick={() => d.resolve(null)}>
            Cancel
          </button>
        </>
      }
    >
      {o.label && <div>{o.label}</div>}
      <input
        className="tazlo-input"
        data-autofocus
        value={text}
        placeholder={o.placeholder}
        onChange={(e) => {
          setText(e.target.value);
          setError(null);
        }}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          // the focus goes back to the button that asked: Enter must not press it again
          e.preventDefault();
          submit();
        }}
      />
      {error && <div className="tazlo-dialog-error">{error}</div>}
    </DialogFrame>
  );
}

function PickDialog({ d }: { d: Extract<DialogRequest, { type: "pick" }> }) {
  const o = d.options;
  const [filter, setFilter] = useState("");
  const [at, setAt] = useState(0);
  const needle = filter.trim().toLowerCase();
  const items = o.items.filter((i) => !needle || `${i.label} ${i.description ?? ""} ${i.detail ?? ""}`.toLowerCase().includes(needle));
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") setAt((a) => Math.min(a + 1, items.length - 1));
    else if (e.key === "ArrowUp") setAt((a) => Math.max(a - 1, 0));
    else if (e.key === "Enter" && items[at]) d.resolve(items[at].id);
    else return;
    e.preventDefault();
  };
  return (
    <DialogFrame title={o.title} width={520} onClose={() => d.resolve(null)} overlayClassName="tazlo-pick-overlay">
      <input
        className="tazlo-input"
        data-autofocus
        placeholder={o.placeholder}
        value={filter}
        onChange={(e) => {
          setFilter(e.target.value);
          setAt(0);
        }}
        onKeyDown={onKey}
      />
      <ul className="tazlo-pick-list" role="listbox">
        {items.map((i, n) => (
          <li key={i.id} role="option" aria-selected={n === at} onMouseEnter={() => setAt(n)} onClick={() => d.resolve(i.id)}>
            <div>{i.label}</div>
            {(i.description || i.detail) && (
              <div className="tazlo-pick-desc">{[i.description, i.detail].filter(Boolean).join(" · ")}</div>
            )}
          </li>
        ))}
      </ul>
    </DialogFrame>
  );
}

function MessageDialog({ d }: { d: Extract<DialogRequest, { type: "message" }> }) {
  const o = d.options;
  const { short, helpUrl } = o.kind === "error" ? shortError(o.message) : { short: o.message, helpUrl: undefined };
  return (
    <DialogFrame
      title={o.title}
      onClose={() => d.resolve()}
      bodyClassName={bodyClass(o.kind)}
      label={o.title ?? (o.kind === "error" ? "Error" : o.kind === "warning" ? "Warning" : "Information")}
      footer={
        <button type="button" className="tazlo-button tazlo-button-primary" data-autofocus onClick={() => d.resolve()}>
          OK
        </button>
      }
    >
      {short}
      {helpUrl && (
        <div>
          <a href={helpUrl} target="_blank" rel="noreferrer">
            Help
          </a>
        </div>
      )}
    </DialogFrame>
  );
}

export function DialogHost() {
  const open = useDialogs((s) => s.open);
  useEffect(() => {
    setDialogHostMounted(true);
    return () => setDialogHostMounted(false);
  }, []);
  return (
    <>
      {open.map((d) => {
        switch (d.type) {
          case "confirm":
            return <ConfirmDialog key={d.id} d={d} />;
          case "choice":
            return <ChoiceDialog key={d.id} d={d} />;
          case "prompt":
            return <PromptDialog key={d.id} d={d} />;
          case "pick":
            return <PickDialog key={d.id} d={d} />;
          case "message":
            return <MessageDialog key={d.id} d={d} />;
        }
      })}
    </>
  );
}
