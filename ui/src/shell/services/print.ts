// Printing of one HTML document through a hidden frame. The frame is
// sandboxed without scripts (the document is data, never code) and is
// removed after printing, or after 60 seconds at the latest.
const LIFETIME_MS = 60_000;

export function printHtml(html: string, doc: Document = document): HTMLIFrameElement {
  const frame = doc.createElement("iframe");
  // allow-modals lets the frame's print dialog open; allow-same-origin lets
  // this page call print() on it. No allow-scripts.
  frame.setAttribute("sandbox", "allow-modals allow-same-origin");
  frame.setAttribute("aria-hidden", "true");
  frame.style.cssText = "position:fixed;width:0;height:0;border:0;left:-10000px;top:0;visibility:hidden";
  let gone = false;
  const remove = () => {
    if (gone) return;
    gone = true;
    clearTimeout(timer);
    frame.remove();
  };
  const timer = setTimeout(remove, LIFETIME_MS);
  frame.addEventListener("load", () => {
    const win = frame.contentWindow;
    if (!win) return remove();
    win.addEventListener("afterprint", remove);
    try {
      win.focus();
      win.print();
    } catch {
      remove();
    }
  });
  frame.srcdoc = html;
  doc.body.appendChild(frame);
  return frame;
}
