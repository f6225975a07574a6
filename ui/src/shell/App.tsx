import { useEffect, useState } from "react";
import { call } from "../commands/client";
import { currentWindow } from "../platform/window";

// Minimal root: shows the window and asks the core for its diagnostics.
export function App() {
  const [answer, setAnswer] = useState<string>("…");
  useEffect(() => {
    currentWindow().show().catch((e) => console.error(e));
    call<{ os: string; arch: string }>("diagnostics_report")
      .then((d) => setAnswer(`${d.os} ${d.arch}`))
      .catch((e) => setAnswer(String(e)));
  }, []);
  return (
    <div className="tazlo-root">
      <h1>Tazlo IDE for PostgreSQL</h1>
      <p data-testid="core-answer">{answer}</p>
    </div>
  );
}
