# Network servers for the route tests: two throwaway sshd (one refusing TCP
# forwarding), ssh-agents, dante (SOCKS5 + SOCKS4), microsocks (SOCKS5 with a
# login) and tinyproxy (HTTP CONNECT with Basic auth), all on 127.0.0.1 and
# in $FIXTURE_ROOT/net. Secrets go to files and variables, never to the log.

start_net() {
  local dir="$FIXTURE_ROOT/net"
  mkdir -p "$dir" /run/sshd
  local secret; secret() { head -c 18 /dev/urandom | base64 | tr -d '/+=' ; }

  # The login of the tests: a user of its own for this run, home in the temp folder.
  local user="tzs$(head -c 4 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  local home="$dir/home/$user"
  mkdir -p "$dir/home"
  useradd -M -d "$home" -s /bin/sh "$user" >/dev/null 2>&1 || die "useradd failed"
  FIXTURE_STOPS+=("userdel $user")
  mkdir -p "$home/.ssh"
  local password; password=$(secret)
  echo "$user:$password" | chpasswd

  # Client keys: without and with a passphrase, and three for the agent of
  # which only the last (RSA) is authorized.
  local keys="$dir/keys"; mkdir -p "$keys"
  local passphrase; passphrase=$(secret)
  ssh-keygen -q -t ed25519 -N '' -C plain -f "$keys/plain" >/dev/null
  ssh-keygen -q -t ed25519 -N "$passphrase" -C locked -f "$keys/locked" >/dev/null
  ssh-keygen -q -t ed25519 -N '' -C stranger1 -f "$keys/stranger1" >/dev/null
  ssh-keygen -q -t ecdsa -N '' -C stranger2 -f "$keys/stranger2" >/dev/null
  ssh-keygen -q -t rsa -b 2048 -N '' -C agent -f "$keys/agent" >/dev/null
  cat "$keys/plain.pub" "$keys/locked.pub" "$keys/agent.pub" > "$home/.ssh/authorized_keys"
  chown -R "$user:" "$home"
  chmod 700 "$home" "$home/.ssh"; chmod 600 "$home/.ssh/authorized_keys"

  # Host keys of the servers.
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_ed25519" >/dev/null
  ssh-keygen -q -t rsa -b 2048 -N '' -f "$dir/host_rsa" >/dev/null

  local sshd_conf
  sshd_conf() {  # name port forwarding
    cat > "$dir/$1.conf" <<CONF
Port $2
ListenAddress 127.0.0.1
HostKey $dir/host_ed25519
HostKey $dir/host_rsa
PidFile $dir/$1.pid
UsePAM yes
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile .ssh/authorized_keys
StrictModes yes
PermitRootLogin no
MaxAuthTries 10
AllowTcpForwarding $3
AllowUsers $user
LogLevel VERBOSE
CONF
    /usr/sbin/sshd -D -f "$dir/$1.conf" -E "$dir/$1.log" &
    FIXTURE_PIDS+=("$!")
    wait_port 127.0.0.1 "$2" || die "sshd $1 did not start"
  }
  local ssh_port nofwd_port
  ssh_port=$(free_port); sshd_conf sshd "$ssh_port" yes
  nofwd_port=$(free_port); sshd_conf sshd-nofwd "$nofwd_port" no

  # Agents: one with three identities, one empty.
  local agent_out
  agent_out=$(ssh-agent -s -a "$dir/agent.sock")
  FIXTURE_STOPS+=("SSH_AGENT_PID=$(echo "$agent_out" | sed -n 's/^SSH_AGENT_PID=\([0-9]*\).*/\1/p') ssh-agent -k")
  for k in stranger1 stranger2 agent; do SSH_AUTH_SOCK="$dir/agent.sock" ssh-add -q "$keys/$k" 2>/dev/null; done
  agent_out=$(ssh-agent -s -a "$dir/agent-empty.sock")
  FIXTURE_STOPS+=("SSH_AGENT_PID=$(echo "$agent_out" | sed -n 's/^SSH_AGENT_PID=\([0-9]*\).*/\1/p') ssh-agent -k")

  # dante: SOCKS5 and SOCKS4 without login.
  local dante_port; dante_port=$(free_port)
  cat > "$dir/danted.conf" <<CONF
logoutput: $dir/danted.log
internal: 127.0.0.1 port = $dante_port
external: 127.0.0.1
socksmethod: none
clientmethod: none
user.privileged: root
user.unprivileged: nobody
client pass {
  from: 127.0.0.0/8 to: 0.0.0.0/0
}
socks pass {
  from: 127.0.0.0/8 to: 0.0.0.0/0
  protocol: tcp
}
CONF
  /usr/sbin/danted -f "$dir/danted.conf" -p "$dir/danted.pid" &
  FIXTURE_PIDS+=("$!")
  wait_port 127.0.0.1 "$dante_port" || die "danted did not start"

  # microsocks: SOCKS5 with user and password.
  local ms_port ms_user ms_password
  ms_port=$(free_port); ms_user="msuser"; ms_password=$(secret)
  microsocks -i 127.0.0.1 -p "$ms_port" -u "$ms_user" -P "$ms_password" >"$dir/microsocks.log" 2>&1 &
  FIXTURE_PIDS+=("$!")
  wait_port 127.0.0.1 "$ms_port" || die "microsocks did not start"

  # tinyproxy: HTTP CONNECT with Basic auth to the database and SSH ports only.
  local tp_port tp_user tp_password
  tp_port=$(free_port); tp_user="tpuser"; tp_password=$(secret)
  cat > "$dir/tinyproxy.conf" <<CONF
User nobody
Group nogroup
Port $tp_port
Listen 127.0.0.1
Timeout 600
LogFile "$dir/tinyproxy.log"
LogLevel Info
PidFile "$dir/tinyproxy.pid"
MaxClients 100
Allow 127.0.0.1
BasicAuth $tp_user $tp_password
ConnectPort $TAZLO_TEST_PG_PORT
ConnectPort $ssh_port
CONF
  chmod 644 "$dir/tinyproxy.conf"; touch "$dir/tinyproxy.log"; chown nobody "$dir/tinyproxy.log"
  tinyproxy -d -c "$dir/tinyproxy.conf" >/dev/null 2>&1 &
  FIXTURE_PIDS+=("$!")
  wait_port 127.0.0.1 "$tp_port" || die "tinyproxy did not start"

  export TAZLO_TEST_SSH_HOST=127.0.0.1 TAZLO_TEST_SSH_PORT=$ssh_port TAZLO_TEST_SSH_NOFWD_PORT=$nofwd_port
  export TAZLO_TEST_SSH_USER=$user TAZLO_TEST_SSH_PASSWORD=$password
  export TAZLO_TEST_SSH_KEY="$keys/plain" TAZLO_TEST_SSH_KEY_LOCKED="$keys/locked"
  export TAZLO_TEST_SSH_KEY_PASSPHRASE=$passphrase TAZLO_TEST_SSH_KEY_AGENT="$keys/agent"
  export TAZLO_TEST_SSH_AGENT_SOCK="$dir/agent.sock" TAZLO_TEST_SSH_AGENT_EMPTY_SOCK="$dir/agent-empty.sock"
  export TAZLO_TEST_SSH_HOST_KEY_ED25519="$dir/host_ed25519.pub" TAZLO_TEST_SSH_HOST_KEY_RSA="$dir/host_rsa.pub"
  export TAZLO_TEST_SOCKS_PORT=$dante_port
  export TAZLO_TEST_SOCKS_AUTH_PORT=$ms_port TAZLO_TEST_SOCKS_AUTH_USER=$ms_user TAZLO_TEST_SOCKS_AUTH_PASSWORD=$ms_password
  export TAZLO_TEST_HTTP_PROXY_PORT=$tp_port TAZLO_TEST_HTTP_PROXY_USER=$tp_user TAZLO_TEST_HTTP_PROXY_PASSWORD=$tp_password
  log "sshd on 127.0.0.1:$ssh_port (no forwarding: $nofwd_port), dante on $dante_port, microsocks on $ms_port, tinyproxy on $tp_port"
}

start_net
