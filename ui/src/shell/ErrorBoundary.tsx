// Catches rendering failures of an area, logs them and offers to go on.
import { Component, type ErrorInfo, type ReactNode } from "react";

type Logger = (entry: string, detail: string) => void;
let logger: Logger = (entry, detail) => console.error(`[Tazlo IDE] ${entry}`, detail);

/** The interface error log plugs itself in here. */
export function setBoundaryLogger(l: Logger): void {
  logger = l;
}

interface Props {
  name: string;
  offerReload?: boolean;
  children: ReactNode;
}

interface State {
  error: Error | null;
  stack: string;
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null, stack: "" };

  static getDerivedStateFromError(error: Error): Partial<State> {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    const stack = info.componentStack ?? "";
    this.setState({ stack });
    try {
      logger(`render ${this.props.name}`, `${error?.message ?? String(error)}\n${stack}`);
    } catch {
      // logging must not break the fallback
    }
  }

  render() {
    const { error, stack } = this.state;
    if (!error) return this.props.children;
    const details = `${error.message ?? String(error)}\n${stack}`;
    return (
      <div className="tazlo-boundary" role="alert">
        <h1>{this.props.name} stopped because of an error</h1>
        <pre>{error.message ?? String(error)}</pre>
        <p>The error was written to the error log. Help › Report a Problem shows it, ready to send.</p>
        <div className="tazlo-boundary-actions">
          <button type="button" className="tazlo-button tazlo-button-primary" onClick={() => this.setState({ error: null, stack: "" })}>
            Try again
          </button>
          <button type="button" className="tazlo-button" onClick={() => void navigator.clipboard?.writeText(details).catch(() => {})}>
            Copy details
          </button>
          {this.props.offerReload && (
            <button type="button" className="tazlo-button" onClick={() => window.location.reload()}>
              Reload Tazlo IDE
            </button>
          )}
        </div>
      </div>
    );
  }
}
