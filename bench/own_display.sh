# Sourced by benchmarks that drive a window: with no $DISPLAY, starts an Xvfb
# of the given size (default 1600x900) for the rest of the script.
own_display() {
  [[ -n ${DISPLAY:-} ]] && return 0
  own_display_dir=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 "${1:-1600x900}x24" -nolisten tcp 3>"$own_display_dir/display" >/dev/null 2>&1 &
  own_display_pid=$!
  trap 'kill $own_display_pid 2>/dev/null; rm -rf "$own_display_dir"' EXIT
  for _ in $(seq 50); do [[ -s $own_display_dir/display ]] && break; sleep 0.1; done
  export DISPLAY=":$(tr -d '\n' < "$own_display_dir/display")"
}
