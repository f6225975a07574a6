# Session buses for the keyring cases the base fixtures cannot give:
# - TAZLO_TEST_DBUS_BARE is replaced by a bus with no service folders at all
#   (the default session configuration would start gnome-keyring on demand
#   from /usr/share/dbus-1/services, so that bus is not without a keyring);
# - TAZLO_TEST_DBUS_SILENT: a bus whose Secret Service is "being started" by a
#   program that never takes the name, so a caller waits without an answer.

start_keyring_buses() {
  local dir="$FIXTURE_ROOT/keyring-buses"
  mkdir -p "$dir/bare" "$dir/silent/services"
  local policy='<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>'
  cat > "$dir/bare/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$dir/bare</listen><auth>EXTERNAL</auth>$policy</busconfig>
CONF
  cat > "$dir/silent/services/secrets.service" <<SVC
[D-BUS Service]
Name=org.freedesktop.secrets
Exec=/bin/sleep 40
SVC
  cat > "$dir/silent/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$dir/silent</listen><auth>EXTERNAL</auth>
<servicedir>$dir/silent/services</servicedir><limit name="service_start_timeout">60000</limit>$policy</busconfig>
CONF
  local out
  out=$(dbus-daemon --config-file="$dir/bare/bus.conf" --fork --print-address=1 --print-pid=1 --nosyslog) \
    || die "bare D-Bus session did not start"
  FIXTURE_PIDS+=("$(echo "$out" | sed -n 2p)")
  export TAZLO_TEST_DBUS_BARE="$(echo "$out" | sed -n 1p)"
  out=$(dbus-daemon --config-file="$dir/silent/bus.conf" --fork --print-address=1 --print-pid=1 --nosyslog) \
    || die "silent D-Bus session did not start"
  FIXTURE_PIDS+=("$(echo "$out" | sed -n 2p)")
  export TAZLO_TEST_DBUS_SILENT="$(echo "$out" | sed -n 1p)"
  log "bare bus $TAZLO_TEST_DBUS_BARE, silent bus $TAZLO_TEST_DBUS_SILENT"
}

start_keyring_buses
