// The window title: product name, the connection label, and the
// classification of a classified connection in front.
import type { Connection } from "../connection/model";
import { connectionLabel } from "../connection/model";

export const PRODUCT = "Tazlo IDE for PostgreSQL";

export function windowTitle(
  connection: Connection | null,
  pref: (key: string) => unknown,
  classificationLabel?: string | null,
): string {
  let title = PRODUCT;
  const label = connectionLabel(connection);
  if (label) title += ` - ${label}`;
  if (
    connection &&
    classificationLabel &&
    pref("appearance.indicator.enabled") !== false &&
    pref("appearance.indicator.windowTitle") !== false
  )
    title = `[${classificationLabel}] ${title}`;
  return title;
}
