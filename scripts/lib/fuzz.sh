#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer) and runs each briefly; longer by
# hand: build-fuzz/<name>_fuzz -max_total_time=600. Needs no servers.
set -euo pipefail
source "$(dirname "$0")/common.sh"
if [[ ! -f $ROOT/build-fuzz/build.ninja ]]; then
  cmake -S "$ROOT" -B "$ROOT/build-fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DTAZLO_FUZZ=ON -DTAZLO_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
fuzzers=()
for f in "$ROOT"/tests/fuzz/*_fuzz.cpp; do [[ -f $f ]] && fuzzers+=("$(basename "$f" .cpp)"); done
((${#fuzzers[@]})) || exit 0
jobs=(${TAZLO_NINJA_JOBS:+-j"$TAZLO_NINJA_JOBS"})
if ! ninja -C "$ROOT/build-fuzz" "${jobs[@]}" "${fuzzers[@]}" >/dev/null; then
  ninja -C "$ROOT/build-fuzz" "${jobs[@]}" "${fuzzers[@]}" | tail -30 || true
  for name in "${fuzzers[@]}"; do echo "fuzz target $name failed (build)"; done
  exit 1
fi
[[ ${1:-} == --build-only ]] && exit 0
failed=0
for name in "${fuzzers[@]}"; do
  f="$ROOT/tests/fuzz/$name.cpp"
  corpus="$ROOT/build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  dict=()
  [[ -f ${f%.cpp}.dict ]] && dict=(-dict="${f%.cpp}.dict")
  if "$ROOT/build-fuzz/$name" -max_total_time="${TAZLO_FUZZ_SECONDS:-25}" -max_len=1024 "${dict[@]}" \
      "$corpus" >"$ROOT/build-fuzz/$name.log" 2>&1; then
    echo "fuzz target $name passed"
  else
    tail -40 "$ROOT/build-fuzz/$name.log"
    echo "fuzz target $name failed"
    failed=1
  fi
done
exit $failed
