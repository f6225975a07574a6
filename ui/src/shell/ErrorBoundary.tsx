import { Component, type ErrorInfo, type ReactNode } from "react";
import { describeValue, log } from "./errorLog";
import "./errorBoundary.css";

interface Props {
  name: string;
  reload?: boolean;
  children?: ReactNode;
}

interface State {
  error: unknown;
  details: string;
}

/** Catches render failures below it, logs them and offers to try again. */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null, details: "" };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error ?? new Error("Unknown error") };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const details = describeValue(error) + "\nComponent stack:" + (info.componentStack ?? "");
    this.setState({ details });
    log(`render ${this.props.name}`, details);
  }

  private copy = () => {
    navigator.clipboard?.writeText(this.state.details).catch(() => {}); // the details stay on screen to be selected by hand
  };

  render() {
    if (this.state.error == null) return this.props.children;
    const e = this.state.error;
    const message = e instanceof Error ? e.message : describeValue(e);
    return (
      <div className="tazlo-error-boundary" role="alert">
        <h2>{this.props.name} stopped because of an error</h2>
        <p className="tazlo-error-boundary-message">{message}</p>
        <p className="tazlo-error-boundary-hint">The error was written to the error log. Help › Report a Problem shows it, ready to send.</p>
        <div className="tazlo-error-boundary-actions">
          <button type="button" className="tazlo-btn tazlo-btn-primary" onClick={() => this.setState({ error: null, details: "" })}>
            Try again
          </button>
          <button type="button" className="tazlo-btn" onClick={this.copy}>
            Copy details
          </button>
          {this.props.reload && (
            <button type="button" className="tazlo-btn" onClick={() => window.location.reload()}>
              Reload Tazlo IDE
            </button>
          )}
        </div>
      </div>
    );
  }
}
