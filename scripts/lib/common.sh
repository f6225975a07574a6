# Shared by scripts/run and scripts/test.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export ROOT
# Compile results are shared between checkouts (CI builds a fresh clone).
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}

log() { printf '== %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# Debian packages the build and the test servers need. Installed in one go,
# before any server starts (an upgrade under a running cluster breaks it).
DEBIAN_PACKAGES=(
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth imagemagick x11-apps
  postgresql postgresql-15 postgresql-15-pldebugger postgresql-15-pgtap libpq-dev
  libsecret-1-dev gnome-keyring dbus dbus-x11 openssh-server openssh-client libssh-dev
  dante-server microsocks tinyproxy-bin cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest nlohmann-json3-dev libcurl4-openssl-dev uuid-dev
  libasio-dev zlib1g-dev libbrotli-dev libfmt-dev libssl-dev pkg-config ccache
  cron xterm git xdg-utils libnotify-bin notification-daemon nodejs npm python3 openssl
  procps iproute2 valgrind xdotool pgagent pgformatter minisign
  libreoffice-calc-nogui libreoffice-writer-nogui poppler-utils unzip strace chromium locales
  librsvg2-bin
)

install_packages() {
  local missing=()
  for p in "${DEBIAN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  # node and npm may come from elsewhere on a developer's machine
  if command -v node >/dev/null && command -v npm >/dev/null; then
    local keep=()
    for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || keep+=("$p"); done
    missing=("${keep[@]}")
  fi
  if ((${#missing[@]})); then
    log "installing ${missing[*]}"
    local SUDO=""
    [[ $(id -u) == 0 ]] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  # a translated server language for the tests that must not depend on English messages
  locale -a 2>/dev/null | grep -qi '^de_DE.utf-\?8$' || $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true
}

# Builds the interface when its sources changed since the last build.
build_ui() {
  cd "$ROOT/ui"
  if [[ ! -d node_modules || package-lock.json -nt node_modules/.package-lock.json ]]; then
    log "installing interface packages"
    npm ci --no-audit --no-fund --loglevel=error >/dev/null
  fi
  local stamp="$ROOT/ui/dist/.source-hash"
  local hash
  local inputs=()
  for f in src build index.html package-lock.json vite.config.ts tsconfig.json public ../app/license-agreement.txt; do [[ -e $f ]] && inputs+=("$f"); done
  hash=$(find "${inputs[@]}" -type f -not -name '*.test.ts' -not -name '*.test.tsx' | LC_ALL=C sort \
    | xargs sha256sum | sha256sum | cut -d' ' -f1)
  if [[ ! -f $stamp || $(cat "$stamp") != "$hash" ]]; then
    log "building the interface"
    npm run build --silent >/dev/null || { npm run build; die "interface build failed"; }
    echo "$hash" > "$stamp"
  fi
  cd "$ROOT"
}

# Builds the core and the executable into build/ (Release with debug info).
build_core() {
  local dir="${1:-$ROOT/build}"; shift || true
  if [[ ! -f $dir/build.ninja ]]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  fi
  # A step killed for memory on a busy machine passes when run again with fewer jobs;
  # a real compile error fails again, and its output is shown.
  ninja -C "$dir" ${TAZLO_NINJA_JOBS:+-j"$TAZLO_NINJA_JOBS"} >/dev/null && return 0
  log "the build failed; building again with two jobs to show what failed"
  local out; out="$(mktemp)"
  if ! ninja -C "$dir" -j2 >"$out" 2>&1; then tail -50 "$out"; rm -f "$out"; die "build failed"; fi
  rm -f "$out"
}

# The lock every test that changes root's crontab holds while it does.
CRONTAB_LOCK=/tmp/tazlo-crontab-test.lock

# How much longer than on an idle machine every wait of the tests may take:
# TAZLO_TEST_SLOWDOWN when set (CI may raise it), else from the load per core
# (scripts/lib/groups.py works it out again as each group starts).
test_slowdown() {
  export TAZLO_TEST_SLOWDOWN_GIVEN=${TAZLO_TEST_SLOWDOWN:-}
  TAZLO_TEST_SLOWDOWN=$(python3 "$ROOT/scripts/lib/groups.py" slowdown)
  export TAZLO_TEST_SLOWDOWN
}
