// The rows of a query result as a plain table, until the result grid takes
// its place. One component taking a ResultTab keeps the seam small.
import type { ResultTab } from "../../results/types";

export function ResultTable({ tab }: { tab: ResultTab }) {
  if (tab.error) {
    return (
      <div className="tazlo-result-error" role="alert">
        <pre>{tab.error}</pre>
        {tab.errorLine ? <div className="tazlo-result-where">Line {tab.errorLine}{tab.errorColumn ? `, column ${tab.errorColumn}` : ""}</div> : null}
      </div>
    );
  }
  if (tab.kind !== "query") return <div className="tazlo-result-message">{tab.message}</div>;
  return (
    <div className="tazlo-result-table-wrap">
      <table className="tazlo-result-table" aria-label={tab.customTitle || tab.title}>
        <thead>
          <tr>
            <th className="tazlo-rownum">#</th>
            {tab.columns.map((c, i) => (
              <th key={i}>{c}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {tab.rows.map((row, r) => {
            const nulls = new Set(tab.nulls.at(r));
            return (
              <tr key={r}>
                <td className="tazlo-rownum">{tab.offset + r + 1}</td>
                {row.map((cell, c) => (
                  <td key={c} className={nulls.has(c) ? "tazlo-null" : undefined}>
                    {nulls.has(c) ? "(null)" : cell}
                  </td>
                ))}
              </tr>
            );
          })}
        </tbody>
      </table>
      {tab.hasNextPage ? <div className="tazlo-result-more">More rows remain.</div> : null}
    </div>
  );
}
