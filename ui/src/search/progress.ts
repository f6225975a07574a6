// What every search mode reports while it runs and when it ends.

export interface Progress {
  running: boolean;
  cancelling: boolean;
  done: number;
  total: number;
  current: string;
}

export const IDLE: Progress = { running: false, cancelling: false, done: 0, total: 0, current: "" };

export interface SearchInfo {
  connectionName: string;
  durationMs: number;
  cancelled: boolean;
  truncated: boolean;
  message?: string;
}

export interface Failure {
  key: string;
  target: string;
  message: string;
}
