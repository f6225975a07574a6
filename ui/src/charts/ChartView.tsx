// The chart's SVG: columns, bars, line, area, pie or scatter in a 760 × 420
// view box, with nice ticks, legend and tooltips.
import { scaleBand, scaleLinear } from "d3-scale";
import { arc, area, line, pie } from "d3-shape";
import { forwardRef, useState } from "react";
import { categoryLabels, chartNumber, cut, MAX_DOTS, niceTicks, valueTicks, type ChartData, type ChartType } from "./chartData";

export const CHART_WIDTH = 760;
export const CHART_HEIGHT = 420;
const color = (i: number) => `var(--tazlo-chart-${(i % 8) + 1})`;

export interface ChartViewProps {
  type: ChartType;
  data: ChartData;
  title: string;
  xName: string;
  yName: string;
}

export const ChartView = forwardRef<SVGSVGElement, ChartViewProps>(function ChartView({ type, data, title, xName, yName }, ref) {
  const [hover, setHover] = useState<number | null>(null);
  let body: React.ReactNode;
  let empty: string | null = null;
  let legend: Array<{ name: string; color: string }> = [];
  if (type === "pie") {
    const values = data.series[0]?.values.map((v) => Math.max(0, v)) ?? [];
    const total = values.reduce((a, b) => a + b, 0);
    if (!data.categories.length || total === 0) empty = "Nothing to draw: the values are all zero or negative.";
    else {
      const arcs = pie<number>().sort(null).value((v) => v)(values);
      const r = 170;
      const shape = arc<(typeof arcs)[number]>().innerRadius(0).outerRadius(r);
      body = (
        <g transform={`translate(${CHART_WIDTH / 2 - 90},${CHART_HEIGHT / 2})`}>
          {arcs.map((a, i) => (
            <path key={i} d={shape(a) ?? ""} fill={color(i)} stroke="var(--tazlo-surface, #fff)" strokeWidth={1} data-slice={data.categories[i]}>
              <title>{`${data.categories[i]}: ${chartNumber(values[i])} (${((values[i] / total) * 100).toFixed(1)}%)`}</title>
            </path>
          ))}
        </g>
      );
      legend = data.categories.map((c, i) => ({ name: c, color: color(i) }));
    }
  } else if (type === "scatter") {
    if (!data.points.length) empty = "Nothing to draw: choose two number columns.";
    else {
      const m = { left: 64, right: 16, top: 12, bottom: 56 };
      const pts = data.points.slice(0, MAX_DOTS);
      const xt = niceTicks(Math.min(...pts.map((p) => p[0])), Math.max(...pts.map((p) => p[0])), 5);
      const yt = niceTicks(Math.min(...pts.map((p) => p[1])), Math.max(...pts.map((p) => p[1])), 5);
      const x = scaleLinear().domain([xt[0], xt[xt.length - 1]]).range([m.left, CHART_WIDTH - m.right]);
      const y = scaleLinear().domain([yt[0], yt[yt.length - 1]]).range([CHART_HEIGHT - m.bottom, m.top]);
      body = (
        <g>
          <Axes xTicks={xt.map((t) => ({ at: x(t), label: chartNumber(t) }))} yTicks={yt.map((t) => ({ at: y(t), label: chartNumber(t) }))} m={m} />
          {pts.map((p, i) => (
            <circle key={i} cx={x(p[0])} cy={y(p[1])} r={4} fill={color(0)} fillOpacity={0.7}>
              <title>{`${xName} ${chartNumber(p[0])}, ${yName} ${chartNumber(p[1])}`}</title>
            </circle>
          ))}
        </g>
      );
    }
  } else if (!data.categories.length) empty = "Nothing to draw: the grid shows no rows.";
  else {
    const n = data.categories.length;
    const horizontal = type === "barH";
    const across = horizontal ? CHART_HEIGHT - 12 - 28 : CHART_WIDTH - 64 - 16;
    const axis = categoryLabels(data.categories, across / n, horizontal);
    const m = { left: horizontal ? 130 : 64, right: 16, top: 12, bottom: horizontal ? 28 : axis.rotate ? 98 : 56 };
    const ticks = valueTicks(data.series);
    const band = scaleBand<number>().domain(data.categories.map((_, i) => i))
      .range(horizontal ? [m.top, CHART_HEIGHT - m.bottom] : [m.left, CHART_WIDTH - m.right]).paddingInner(0).paddingOuter(0);
    const value = scaleLinear().domain([ticks[0], ticks[ticks.length - 1]])
      .range(horizontal ? [m.left, CHART_WIDTH - m.right] : [CHART_HEIGHT - m.bottom, m.top]);
    const labels = data.categories.map((c, i) => ({ at: (band(i) ?? 0) + band.bandwidth() / 2, label: axis.labels[i], full: c }));
    const valueTickMarks = ticks.map((t) => ({ at: value(t), label: chartNumber(t) }));
    const zero = value(0);
    let marks: React.ReactNode = null;
    if (type === "bar" || type === "barH") {
      const k = data.series.length;
      const maxW = horizontal ? 28 : 36;
      const w = Math.max(1, Math.min(maxW, (band.bandwidth() * 0.6 - 2 * (k - 1)) / k));
      const group = k * w + 2 * (k - 1);
      marks = data.series.map((s, si) =>
        s.values.map((v, ci) => {
          const start = (band(ci) ?? 0) + (band.bandwidth() - group) / 2 + si * (w + 2);
          const end = value(v);
          const len = Math.abs(end - zero);
          const radius = Math.min(4, w / 2, len / 2);
          const d = horizontal ? barPathH(Math.min(zero, end), start, len, w, radius, v < 0) : barPathV(start, Math.min(zero, end), w, len, radius, v < 0);
          return <path key={`${si}:${ci}`} d={d} fill={color(si)} />;
        }),
      );
    } else {
      const at = (i: number) => (band(i) ?? 0) + band.bandwidth() / 2;
      marks = data.series.map((s, si) => {
        const pts = s.values.map((v, i) => [at(i), value(v)] as [number, number]);
        return (
          <g key={si}>
            {type === "area" && <path d={area<[number, number]>().x((p) => p[0]).y0(zero).y1((p) => p[1])(pts) ?? ""} fill={color(si)} fillOpacity={0.25} />}
            <path d={line<[number, number]>().x((p) => p[0]).y((p) => p[1])(pts) ?? ""} fill="none" stroke={color(si)} strokeWidth={2} />
            {n <= 60 && pts.map((p, i) => <circle key={i} cx={p[0]} cy={p[1]} r={3} fill={color(si)} />)}
          </g>
        );
      });
    }
    body = (
      <g>
        {horizontal
          ? <Axes xTicks={valueTickMarks} yTicks={labels} m={m} categoryAxis="y" />
          : <Axes xTicks={labels} yTicks={valueTickMarks} m={m} categoryAxis="x" rotate={axis.rotate} />}
        {horizontal
          ? <line x1={zero} x2={zero} y1={m.top} y2={CHART_HEIGHT - m.bottom} stroke="var(--tazlo-text-muted, #656d76)" />
          : <line x1={m.left} x2={CHART_WIDTH - m.right} y1={zero} y2={zero} stroke="var(--tazlo-text-muted, #656d76)" />}
        {marks}
        {data.categories.map((c, i) => {
          const b = band(i) ?? 0;
          const tip = [c, ...data.series.map((s) => `${s.name}: ${chartNumber(s.values[i])}`)].join("\n");
          return horizontal
            ? <rect key={i} x={m.left} y={b} width={CHART_WIDTH - m.left - m.right} height={band.bandwidth()} fill={hover === i ? "rgba(127,127,127,0.08)" : "transparent"} onMouseEnter={() => setHover(i)} onMouseLeave={() => setHover(null)}><title>{tip}</title></rect>
            : <rect key={i} x={b} y={m.top} width={band.bandwidth()} height={CHART_HEIGHT - m.top - m.bottom} fill={hover === i ? "rgba(127,127,127,0.08)" : "transparent"} onMouseEnter={() => setHover(i)} onMouseLeave={() => setHover(null)}><title>{tip}</title></rect>;
        })}
      </g>
    );
    if (data.series.length > 1) legend = data.series.map((s, i) => ({ name: s.name, color: color(i) }));
  }
  return (
    <svg ref={ref} className="tc-chart" viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`} width={CHART_WIDTH} height={CHART_HEIGHT} role="img" aria-label={title} xmlns="http://www.w3.org/2000/svg">
      <title>{title}</title>
      <rect x={0} y={0} width={CHART_WIDTH} height={CHART_HEIGHT} fill="var(--tazlo-surface, #fff)" />
      {empty ? <text x={CHART_WIDTH / 2} y={CHART_HEIGHT / 2} textAnchor="middle" className="tc-empty">{empty}</text> : body}
      {!empty && legend.length > 0 && (
        <g transform={`translate(${type === "pie" ? CHART_WIDTH - 220 : CHART_WIDTH - 200},${type === "pie" ? 40 : 14})`} className="tc-legend">
          {legend.map((l, i) => (
            <g key={i} transform={`translate(0,${i * 18})`}>
              <rect width={11} height={11} y={-9} fill={l.color} />
              <text x={16} fontSize={12}>{cut(l.name, 24)}</text>
            </g>
          ))}
        </g>
      )}
    </svg>
  );
});

function barPathV(x: number, y: number, w: number, h: number, r: number, negative: boolean): string {
  if (h <= 0) return "";
  if (!negative)
    return `M${x},${y + h}V${y + r}Q${x},${y} ${x + r},${y}H${x + w - r}Q${x + w},${y} ${x + w},${y + r}V${y + h}Z`;
  return `M${x},${y}V${y + h - r}Q${x},${y + h} ${x + r},${y + h}H${x + w - r}Q${x + w},${y + h} ${x + w},${y + h - r}V${y}Z`;
}

function barPathH(x: number, y: number, len: number, h: number, r: number, negative: boolean): string {
  if (len <= 0) return "";
  if (!negative)
    return `M${x},${y}H${x + len - r}Q${x + len},${y} ${x + len},${y + r}V${y + h - r}Q${x + len},${y + h} ${x + len - r},${y + h}H${x}Z`;
  return `M${x + len},${y}H${x + r}Q${x},${y} ${x},${y + r}V${y + h - r}Q${x},${y + h} ${x + r},${y + h}H${x + len}Z`;
}

interface Tick {
  at: number;
  label: string;
  /** The whole text of a cut label, as its tooltip. */
  full?: string;
}

function Axes({ xTicks, yTicks, m, categoryAxis, rotate }: { xTicks: Tick[]; yTicks: Tick[]; m: { left: number; right: number; top: number; bottom: number }; categoryAxis?: "x" | "y"; rotate?: boolean }) {
  const bottom = CHART_HEIGHT - m.bottom;
  return (
    <g className="tc-axes" fontSize={11} fill="var(--tazlo-text-muted, #656d76)">
      {yTicks.map((t, i) => (
        <g key={"y" + i}>
          {categoryAxis !== "y" && <line x1={m.left} x2={CHART_WIDTH - m.right} y1={t.at} y2={t.at} stroke="var(--tazlo-border, #d6d9de)" strokeDasharray="2 3" />}
          <text x={m.left - 6} y={t.at + 4} textAnchor="end">{t.label}{t.full && <title>{t.full}</title>}</text>
        </g>
      ))}
      {xTicks.map((t, i) => (
        <g key={"x" + i}>
          {categoryAxis !== "x" && <line x1={t.at} x2={t.at} y1={m.top} y2={bottom} stroke="var(--tazlo-border, #d6d9de)" strokeDasharray="2 3" />}
          {rotate
            ? <text x={t.at} y={bottom + 12} textAnchor="end" transform={`rotate(-40 ${t.at} ${bottom + 12})`}>{t.label}{t.full && <title>{t.full}</title>}</text>
            : <text x={t.at} y={bottom + 16} textAnchor="middle">{t.label}{t.full && <title>{t.full}</title>}</text>}
        </g>
      ))}
    </g>
  );
}
