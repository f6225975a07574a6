// What the profile's Word output needs of the web view: SVG drawn into PNG.
import type { Picture } from "./docx";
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
