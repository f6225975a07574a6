// Tools › Notifications: LISTEN on channels of the current connection and
// see each NOTIFY as it arrives; send one with pg_notify.
import { memo, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { Bell, CircleHelp, Eraser } from "lucide-react";
import { call, Channel } from "../../commands/client";
import type { WindowViewProps } from "../../shell/main/WindowArea";
import { openHelpTopic } from "../../shell/services/helpTopics";
import { showError } from "../../shell/services/messages";
import { useWorkspace } from "../../shell/services/windowManager";
import { filterEntries, listenerIdOf, NotificationListener, sendSql, type NotificationEntry, type NotifyEvent } from "./listener";
import { updatesAtMostOncePerFrame } from "./updates";
import "./notifications.css";

// At most one list update a frame, however many events came in it; the
// first after a quiet spell at once.
function updates() {
  return updatesAtMostOncePerFrame((fn) => requestAnimationFrame(fn), (fn) => queueMicrotask(fn));
}

// Entries never change: a row is drawn once, however often the list grows.
const Row = memo(function Row({ e, index, measure }: { e: NotificationEntry; index: number; measure: (el: Element | null) => void }) {
  return (
    <tr data-index={index} ref={measure}>
      <td>{e.time}</td>
      <td>{e.channel}</td>
      <td className="tazlo-notifications-payload">{e.payload}</td>
      <td>{e.pid}</td>
    </tr>
  );
});

export function NotificationsWindow({ window: w }: WindowViewProps) {
  const connection = useWorkspace((s) => s.connection);
  const listener = useMemo(
    () =>
      new NotificationListener({
        call: (c, a) => call(c, a),
        channel: (fn) => new Channel<NotifyEvent>(fn),
        showError,
        schedule: updates(),
      }),
    [],
  );
  const state = useSyncExternalStore(
    (fn) => listener.subscribe(fn),
    () => listener.state,
  );
  useEffect(() => () => listener.close(), [listener]);
  useEffect(() => listener.setId(listenerIdOf(w.id, connection?.id)), [listener, w.id, connection?.id]);
  const [channels, setChannels] = useState("");
  const [filter, setFilter] = useState("");
  const [sendChannel, setSendChannel] = useState("");
  const [payload, setPayload] = useState("");
  const shown = useMemo(() => filterEntries(state.entries, filter), [state.entries, filter]);
  // Only the rows in view are drawn: a burst replaces the whole list each frame.
  const box = useRef<HTMLDivElement>(null);
  const rows = useVirtualizer({ count: shown.length, getScrollElement: () => box.current, estimateSize: () => 22, overscan: 10, getItemKey: (i) => shown[i].key });
  const visible = rows.getVirtualItems();
  const above = visible.length ? visible[0].start : 0;
  const below = visible.length ? rows.getTotalSize() - visible[visible.length - 1].end : 0;
  const listen = async () => {
    if (!connection || !channels.trim()) return;
    const ok = await listener.listen(connection, channels);
    if (ok && !sendChannel.trim()) setSendChannel(listener.state.channels[0] ?? "");
  };
  const send = async () => {
    if (!connection || !sendChannel.trim()) return;
    try {
      await call("execute_query", { connection, sql: sendSql(sendChannel, payload) });
      setPayload("");
    } catch (e) {
      showError(e);
    }
  };
  const status = !connection ? "Connect to a database first." : state.status || "Type the channels to listen to, then Listen.";
  return (
    <div className="tazlo-notifications" data-help="notifications">
      <div className="tazlo-notifications-bar">
        <Bell size={16} aria-hidden />
        <label>
          Channels{" "}
          <input
            type="text"
            aria-label="Channels"
            placeholder="orders, stock_changes"
            value={channels}
            disabled={state.listening}
            onChange={(e) => setChannels(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void listen();
            }}
          />
        </label>
        {state.listening ? (
          <button className="tazlo-button" onClick={() => void listener.stop()}>
            Stop
          </button>
        ) : (
          <button className="tazlo-button primary" disabled={!connection || !channels.trim()} onClick={() => void listen()}>
            Listen
          </button>
        )}
        <span className="tazlo-notifications-spacer" />
        <input type="text" className="tazlo-notifications-filter" aria-label="Filter" placeholder="Filter" value={filter} onChange={(e) => setFilter(e.target.value)} />
        <button className="tazlo-button" title="Clear the list" aria-label="Clear the list" disabled={state.entries.length === 0} onClick={() => listener.clear()}>
          <Eraser size={14} />
        </button>
        <button
          className="tazlo-button"
          title="Help (F1)"
          aria-label="Help"
          onClick={() => openHelpTopic("notifications")}
        >
          <CircleHelp size={14} />
        </button>
      </div>
      <div className="tazlo-notifications-status" role="status">
        {status}
      </div>
      <div className="tazlo-notifications-list" ref={box}>
        <table aria-label="Notifications">
          <thead>
            <tr>
              <th>Time</th>
              <th>Channel</th>
              <th>Payload</th>
              <th>Sender (pid)</th>
            </tr>
          </thead>
          <tbody>
            {above > 0 ? <tr className="tazlo-notifications-gap" style={{ height: above }} aria-hidden /> : null}
            {visible.map((v) => (
              <Row key={v.key} e={shown[v.index]} index={v.index} measure={rows.measureElement} />
            ))}
            {below > 0 ? <tr className="tazlo-notifications-gap" style={{ height: below }} aria-hidden /> : null}
          </tbody>
        </table>
        {shown.length === 0 ? <div className="tazlo-notifications-empty">{state.entries.length ? "None matches the filter." : "No notifications yet."}</div> : null}
      </div>
      <div className="tazlo-notifications-send">
        <span>Send</span>
        <input type="text" aria-label="Channel" placeholder="Channel" value={sendChannel} onChange={(e) => setSendChannel(e.target.value)} />
        <input
          type="text"
          className="tazlo-notifications-send-payload"
          aria-label="Payload"
          placeholder="Payload (optional)"
          value={payload}
          onChange={(e) => setPayload(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void send();
          }}
        />
        <button className="tazlo-button" title="pg_notify(channel, payload), committed at once" disabled={!connection || !sendChannel.trim()} onClick={() => void send()}>
          Send
        </button>
      </div>
    </div>
  );
}
