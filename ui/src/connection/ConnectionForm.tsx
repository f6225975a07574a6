// The profile form: one section per part of a profile.
import { useState, type ReactNode } from "react";
import { invoke } from "../platform/core";
import { showError } from "../shell/services/messages";
import type { Connection, PasswordSource, ProxySettings, SshTunnel } from "./model";
import { KEPT_KEYS, PASSWORD_SOURCES, SSL_MODES, blankProxy, blankSsh } from "./model";
import { KEPT_LABELS } from "./listText";
import { ProtectionSection } from "./ProtectionSection";

export const SECTIONS = ["General", "Authentication", "SSH", "Proxy", "SSL", "On connect", "Protection"] as const;
export type Section = (typeof SECTIONS)[number];

interface Props {
  value: Connection;
  onChange(next: Connection): void;
  disabled?: boolean;
}

const SOURCE_FIELD_LABELS: Record<string, string> = {
  command: "Command that prints the password",
  secret: "Secret name or path",
  field: "Field of the answer",
  vault: "Vault name or address",
  region: "Region",
  profile: "Tool profile or configuration",
  version: "Secret version",
  project: "Project",
  tenant: "Tenant",
};

function Row({ label, children, hint }: { label: string; children: ReactNode; hint?: string }) {
  return (
    <div className="tazlo-form-row">
      <span className="tazlo-form-label">{label}</span>
      <span className="tazlo-form-control">
        {children}
        {hint && <span className="tazlo-form-hint">{hint}</span>}
      </span>
    </div>
  );
}

function Text(props: {
  field: string;
  value: string | null | undefined;
  onChange(v: string): void;
  type?: string;
  placeholder?: string;
  disabled?: boolean;
}) {
  return (
    <input
      className="tazlo-input"
      data-field={props.field}
      name={props.field}
      type={props.type ?? "text"}
      value={props.value ?? ""}
      placeholder={props.placeholder}
      disabled={props.disabled}
      autoComplete="off"
      spellCheck={false}
      onChange={(e) => props.onChange(e.target.value)}
    />
  );
}

function Check(props: { field: string; label: string; value: boolean | null | undefined; onChange(v: boolean): void; disabled?: boolean }) {
  return (
    <label className="tazlo-check">
      <input
        type="checkbox"
        data-field={props.field}
        name={props.field}
        checked={Boolean(props.value)}
        disabled={props.disabled}
        onChange={(e) => props.onChange(e.target.checked)}
      />
      <span>{props.label}</span>
    </label>
  );
}

async function browseFile(title: string): Promise<string | null> {
  try {
    const picked = await invoke<string | string[] | null>("plugin:dialog|open", {
      options: { directory: false, multiple: false, title },
    });
    return Array.isArray(picked) ? picked[0] ?? null : picked;
  } catch (e) {
    showError(e);
    return null;
  }
}

function PathField(props: { field: string; value: string | null | undefined; onChange(v: string): void; title: string; disabled?: boolean }) {
  return (
    <span className="tazlo-path">
      <Text field={props.field} value={props.value} onChange={props.onChange} placeholder="File path" disabled={props.disabled} />
      <button
        type="button"
        className="tazlo-button"
        disabled={props.disabled}
        onClick={async () => {
          const p = await browseFile(props.title);
          if (p) props.onChange(p);
        }}
      >
        Browse…
      </button>
    </span>
  );
}

export function ConnectionForm({ value: c, onChange, disabled }: Props) {
  const [section, setSection] = useState<Section>("General");
  const set = (patch: Partial<Connection>) => onChange({ ...c, ...patch });
  const ssh: SshTunnel = c.ssh ?? blankSsh();
  const setSsh = (patch: Partial<SshTunnel>) => set({ ssh: { ...ssh, ...patch } });
  const proxy: ProxySettings = c.proxy ?? blankProxy();
  const setProxy = (patch: Partial<ProxySettings>) => set({ proxy: { ...proxy, ...patch } });
  const source: PasswordSource = c.passwordSource ?? { kind: "" };
  const setSource = (patch: Partial<PasswordSource>) => set({ passwordSource: { ...source, ...patch } });
  const sourceKind = source.kind === "" ? "saved" : source.kind;
  const sourceDef = PASSWORD_SOURCES.find((s) => s.kind === sourceKind);

  return (
    <div className="tazlo-cm-form">
      <div className="tazlo-tabs" role="tablist">
        {SECTIONS.map((s) => (
          <button
            key={s}
            type="button"
            role="tab"
            aria-selected={section === s}
            className={"tazlo-tab" + (section === s ? " tazlo-tab-active" : "")}
            data-section={s}
            onClick={() => setSection(s)}
          >
            {s}
          </button>
        ))}
      </div>
      <fieldset className="tazlo-cm-section" disabled={disabled} data-help="connection-manager">
        {section === "General" && (
          <>
            <Row label="Name">
              <Text field="name" value={c.name} onChange={(v) => set({ name: v })} placeholder="Sales (production)" />
            </Row>
            <Row label="Connection type">
              <select className="tazlo-input" data-field="type" value={c.type} onChange={(e) => set({ type: e.target.value })}>
                <option value="Basic">Host, port and database</option>
                <option value="URI">Connection URI</option>
              </select>
            </Row>
            {c.type === "URI" ? (
              <Row label="URI" hint="postgresql://user@host:5432/database?sslmode=require">
                <Text field="uri" value={c.uri} onChange={(v) => set({ uri: v })} />
              </Row>
            ) : (
              <>
                <Row label="Host">
                  <Text field="hostname" value={c.hostname} onChange={(v) => set({ hostname: v })} placeholder="localhost" />
                </Row>
                <Row label="Port">
                  <Text field="port" value={c.port} onChange={(v) => set({ port: v })} placeholder="5432" />
                </Row>
              </>
            )}
            <Row label="Database">
              <Text field="database" value={c.database} onChange={(v) => set({ database: v })} placeholder="postgres" />
            </Row>
            <Row label="Object Browser">
              <span className="tazlo-stack">
                <Check
                  field="showAllDatabases"
                  label="Show all databases"
                  value={c.showAllDatabases}
                  onChange={(v) => set({ showAllDatabases: v })}
                />
                <Check
                  field="showTemplateDatabases"
                  label="Show template databases"
                  value={c.showTemplateDatabases}
                  onChange={(v) => set({ showTemplateDatabases: v })}
                />
              </span>
            </Row>
            <details className="tazlo-cm-kept">
              <summary>Fields kept from other tools</summary>
              <p className="tazlo-form-hint">They have no effect here and are saved back unchanged.</p>
              {KEPT_KEYS.map((k) => (
                <Row key={k} label={KEPT_LABELS[k] ?? k}>
                  <input
                    className="tazlo-input"
                    data-field={k}
                    name={k}
                    value={(c[k] as string | null | undefined) ?? ""}
                    readOnly
                    aria-readonly="true"
                    spellCheck={false}
                  />
                </Row>
              ))}
            </details>
          </>
        )}
        {section === "Authentication" && (
          <>
            <Row label="User name">
              <Text field="username" value={c.username} onChange={(v) => set({ username: v })} placeholder="postgres" />
            </Row>
            <Row label="Password from">
              <select
                className="tazlo-input"
                data-field="passwordSource.kind"
                value={sourceKind}
                onChange={(e) => setSource({ kind: e.target.value })}
              >
                {PASSWORD_SOURCES.map((s) => (
                  <option key={s.kind} value={s.kind}>
                    {s.label}
                  </option>
                ))}
              </select>
            </Row>
            {sourceKind === "saved" ? (
              <Row label="Password" hint="Empty: the PostgreSQL password file (~/.pgpass) is used when it has an entry.">
                <Text field="password" type="password" value={c.password} onChange={(v) => set({ password: v })} />
              </Row>
            ) : (
              sourceDef?.fields.map((f) => (
                <Row key={f} label={SOURCE_FIELD_LABELS[f] ?? f}>
                  <Text
                    field={`passwordSource.${f}`}
                    value={source[f] as string | null | undefined}
                    onChange={(v) => setSource({ [f]: v } as Partial<PasswordSource>)}
                  />
                </Row>
              ))
            )}
            <Row label="Keyring">
              <Check
                field="savePassword"
                label="Save passwords in the desktop keyring"
                value={c.savePassword}
                onChange={(v) => set({ savePassword: v })}
              />
            </Row>
          </>
        )}
        {section === "SSH" && (
          <>
            <Check field="ssh.enabled" label="Connect through an SSH tunnel" value={ssh.enabled} onChange={(v) => setSsh({ enabled: v })} />
            <Row label="SSH host">
              <Text field="ssh.host" value={ssh.host} onChange={(v) => setSsh({ host: v })} disabled={!ssh.enabled} />
            </Row>
            <Row label="SSH port">
              <Text field="ssh.port" value={ssh.port} onChange={(v) => setSsh({ port: v })} placeholder="22" disabled={!ssh.enabled} />
            </Row>
            <Row label="SSH user">
              <Text field="ssh.user" value={ssh.user} onChange={(v) => setSsh({ user: v })} disabled={!ssh.enabled} />
            </Row>
            <Row label="Login">
              <select
                className="tazlo-input"
                data-field="ssh.auth"
                value={ssh.auth === "key" || ssh.auth === "agent" ? ssh.auth : "password"}
                disabled={!ssh.enabled}
                onChange={(e) => setSsh({ auth: e.target.value })}
              >
                <option value="password">Password</option>
                <option value="key">Private key file</option>
                <option value="agent">SSH agent</option>
              </select>
            </Row>
            {ssh.auth === "key" && (
              <Row label="Key file">
                <PathField field="ssh.keyFile" value={ssh.keyFile} onChange={(v) => setSsh({ keyFile: v })} title="Private key file" disabled={!ssh.enabled} />
              </Row>
            )}
            {ssh.auth !== "agent" && (
              <Row label={ssh.auth === "key" ? "Pass phrase" : "SSH password"}>
                <Text field="ssh.secret" type="password" value={ssh.secret} onChange={(v) => setSsh({ secret: v })} disabled={!ssh.enabled} />
              </Row>
            )}
            <Row label="Keep-alive (seconds)">
              <Text field="ssh.keepAlive" value={ssh.keepAlive} onChange={(v) => setSsh({ keepAlive: v })} placeholder="0" disabled={!ssh.enabled} />
            </Row>
          </>
        )}
        {section === "Proxy" && (
          <>
            <Check field="proxy.enabled" label="Connect through a proxy" value={proxy.enabled} onChange={(v) => setProxy({ enabled: v })} />
            <Row label="Kind">
              <select
                className="tazlo-input"
                data-field="proxy.kind"
                value={proxy.kind === "http" || proxy.kind === "socks4" ? proxy.kind : "socks5"}
                disabled={!proxy.enabled}
                onChange={(e) => setProxy({ kind: e.target.value })}
              >
                <option value="socks5">SOCKS5</option>
                <option value="socks4">SOCKS4</option>
                <option value="http">HTTP CONNECT</option>
              </select>
            </Row>
            <Row label="Proxy host">
              <Text field="proxy.host" value={proxy.host} onChange={(v) => setProxy({ host: v })} disabled={!proxy.enabled} />
            </Row>
            <Row label="Proxy port">
              <Text field="proxy.port" value={proxy.port} onChange={(v) => setProxy({ port: v })} disabled={!proxy.enabled} />
            </Row>
            <Row label="Proxy user">
              <Text field="proxy.user" value={proxy.user} onChange={(v) => setProxy({ user: v })} disabled={!proxy.enabled} />
            </Row>
            <Row label="Proxy password">
              <Text field="proxy.secret" type="password" value={proxy.secret} onChange={(v) => setProxy({ secret: v })} disabled={!proxy.enabled} />
            </Row>
          </>
        )}
        {section === "SSL" && (
          <>
            <Row label="SSL mode">
              <select className="tazlo-input" data-field="sslMode" value={c.sslMode ?? "prefer"} onChange={(e) => set({ sslMode: e.target.value })}>
                {SSL_MODES.map((m) => (
                  <option key={m} value={m}>
                    {m}
                  </option>
                ))}
              </select>
            </Row>
            <Row label="Root certificate">
              <PathField field="sslRootCert" value={c.sslRootCert} onChange={(v) => set({ sslRootCert: v })} title="Root certificate" />
            </Row>
            <Row label="Client certificate">
              <PathField field="sslCert" value={c.sslCert} onChange={(v) => set({ sslCert: v })} title="Client certificate" />
            </Row>
            <Row label="Client key">
              <PathField field="sslKey" value={c.sslKey} onChange={(v) => set({ sslKey: v })} title="Client key" />
            </Row>
          </>
        )}
        {section === "On connect" && (
          <>
            <Row label="SQL after connecting">
              <textarea
                className="tazlo-input tazlo-mono"
                data-field="initSql"
                rows={4}
                value={c.initSql ?? ""}
                spellCheck={false}
                onChange={(e) => set({ initSql: e.target.value })}
              />
            </Row>
            <Row label="Program before connecting">
              <Text field="beforeConnect" value={c.beforeConnect} onChange={(v) => set({ beforeConnect: v })} />
            </Row>
            <Row label="">
              <Check
                field="beforeConnectWait"
                label="Wait until it ends"
                value={c.beforeConnectWait}
                onChange={(v) => set({ beforeConnectWait: v })}
              />
            </Row>
            <Row label="Program after disconnecting">
              <Text field="afterDisconnect" value={c.afterDisconnect} onChange={(v) => set({ afterDisconnect: v })} />
            </Row>
          </>
        )}
        {section === "Protection" && <ProtectionSection connectionId={c.id} Row={Row} />}
      </fieldset>
    </div>
  );
}
