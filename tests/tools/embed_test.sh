#!/usr/bin/env bash
# tazlo-embed on a small interface build: every file but hidden ones becomes
# an entry, script hashes are the sorted CSP texts of the scripts, and a
# second run with nothing changed rewrites nothing.
set -euo pipefail
embed="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/dist/assets" "$dir/out"
printf '<!doctype html><div id="root"></div>' > "$dir/dist/index.html"
printf 'export const a = 1;\n' > "$dir/dist/assets/a-XXXX.js"
printf 'export const b = 2;\n' > "$dir/dist/assets/b-YYYY.js"
printf 'body{}' > "$dir/dist/assets/s.css"
printf 'stamp' > "$dir/dist/.source-hash"

fail() { echo "embed test: $*" >&2; exit 1; }

"$embed" "$dir/dist" "$dir/out"
table="$dir/out/asset_table.cpp"
for p in /index.html /assets/a-XXXX.js /assets/b-YYYY.js /assets/s.css; do
  grep -q "{\"$p\", {tazlo_asset_" "$table" || fail "no entry $p"
done
grep -q source-hash "$table" && fail "a hidden file was embedded"
[[ $(grep -c '\.incbin' "$dir/out/asset_blobs.S") == 4 ]] || fail "expected 4 blobs"

expected=$(for f in a-XXXX b-YYYY; do
  printf "'sha256-%s'\n" "$(openssl dgst -sha256 -binary "$dir/dist/assets/$f.js" | base64)"
done | LC_ALL=C sort)
got=$(grep -o "\"'sha256-[^']*'\"" "$table" | tr -d '"')
[[ $got == "$expected" ]] || fail "script hashes: got $got, expected $expected"

# Blobs are cached by content hash.
for f in index.html assets/s.css; do
  sum=$(sha256sum "$dir/dist/$f" | cut -d' ' -f1)
  [[ -s $dir/out/cache/$sum.br ]] || fail "no cached blob for $f"
done

# Nothing changed: nothing rewritten (so nothing recompiles).
before=$(stat -c %Y "$table" "$dir/out/asset_blobs.S")
sleep 1.1
"$embed" "$dir/dist" "$dir/out"
[[ $(stat -c %Y "$table" "$dir/out/asset_blobs.S") == "$before" ]] || fail "unchanged outputs were rewritten"

# A changed file: a new blob, and the old one goes.
printf 'body{color:red}' > "$dir/dist/assets/s.css"
"$embed" "$dir/dist" "$dir/out"
[[ $(ls "$dir/out/cache" | wc -l) == 4 ]] || fail "stale blobs were kept"
rm -f "$dir/dist/index.html"
if "$embed" "$dir/dist" "$dir/out" 2>/dev/null; then fail "a build without index.html was accepted"; fi
echo "embed test passed"
