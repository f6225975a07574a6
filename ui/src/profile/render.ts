// What the profile's Word and PDF outputs need of the web view: SVG drawn
// into PNG, report pages laid out off screen and captured, JPEG pages.
import { toCanvas } from "html-to-image";
import type { ColumnProfile } from "./profileColumn";
import type { Picture } from "./docx";
import type { DataProfile } from "./jobs";
import { buildPdf, CONTENT_PX, MARGIN_PX, PAGE_PX, pageCuts, type PdfImage } from "./pdf";
import { pageHtml, reportCss, reportTime } from "./report";
import { bytesOfDataUrl } from "../charts/images";

export async function svgToPng(svg: string, scale = 2): Promise<Picture> {
  const img = new Image();
  const loaded = new Promise<void>((resolve, reject) => {
    img.onload = () => resolve();
    img.onerror = () => reject(new Error("The image could not be drawn."));
  });
  img.src = "data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg);
  await loaded;
  const w = (img.naturalWidth || 640) * scale;
  const h = (img.naturalHeight || 190) * scale;
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("The image could not be created.");
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(0, 0, w, h);
  ctx.drawImage(img, 0, 0, w, h);
  return { png: bytesOfDataUrl(canvas.toDataURL("image/png")), width: w, height: h };
}

const WIDTH = 794;
const SCOPE = "tp-offscreen";

export async function buildProfilePdf(profile: DataProfile, columns: ColumnProfile[], progress: (text: string) => void): Promise<Uint8Array> {
  const when = reportTime();
  const images: PdfImage[] = [];
  const style = document.createElement("style");
  style.textContent = reportCss("." + SCOPE);
  document.head.appendChild(style);
  try {
    for (let i = 0; i < columns.length; i++) {
      progress(`Drawing ${columns[i].name} (${i + 1} of ${columns.length})…`);
      const holder = document.createElement("div");
      holder.className = SCOPE;
      holder.style.cssText = `position:fixed;left:-20000px;top:0;box-sizing:border-box;width:${WIDTH}px;padding:${MARGIN_PX}px;background:#fff;`;
      // Every text in it is escaped by pageHtml.
      holder.innerHTML = pageHtml(profile, columns[i], when);
      document.body.appendChild(holder);
      try {
        const top = holder.getBoundingClientRect().top;
        const tops = [...holder.querySelectorAll(".block")].map((b) => b.getBoundingClientRect().top - top);
        const height = Math.ceil(holder.getBoundingClientRect().height);
        let canvas: HTMLCanvasElement;
        try {
          canvas = await toCanvas(holder, { pixelRatio: 2, backgroundColor: "#ffffff", width: WIDTH, height, skipFonts: true, style: { position: "static", left: "0", top: "0" } });
        } catch {
          throw new Error("The page could not be drawn.");
        }
        const ratio = canvas.width / WIDTH;
        for (const [from, to] of pageCuts(height, tops, CONTENT_PX)) {
          const page = document.createElement("canvas");
          page.width = Math.round(WIDTH * ratio);
          page.height = Math.round(PAGE_PX * ratio);
          const ctx = page.getContext("2d");
          if (!ctx) throw new Error("The image could not be created.");
          ctx.fillStyle = "#ffffff";
          ctx.fillRect(0, 0, page.width, page.height);
          const dy = from === 0 ? 0 : MARGIN_PX;
          ctx.drawImage(canvas, 0, from * ratio, canvas.width, (to - from) * ratio, 0, dy * ratio, canvas.width, (to - from) * ratio);
          images.push({ jpeg: bytesOfDataUrl(page.toDataURL("image/jpeg", 0.9)), width: page.width, height: page.height });
        }
      } finally {
        holder.remove();
      }
    }
  } finally {
    style.remove();
  }
  return buildPdf(`Data profile: ${profile.title}`, images);
}
