// Where the chart and map dialogs open.
import { ChartDialog } from "./ChartDialog";
import { MapDialog } from "./MapDialog";
import { closeChart, useChartRequest } from "./open";

export function ChartHost() {
  const request = useChartRequest((s) => s.request);
  if (!request) return null;
  return request.kind === "map" ? <MapDialog request={request} onClose={closeChart} /> : <ChartDialog request={request} onClose={closeChart} />;
}
