#!/usr/bin/env bash
# Times a whole run of plexa over a generated site of many pages, beside
# three other ways of touching the same pages in the same run:
#   cp            copying the pages to another folder
#   replace-copy  reading each page, writing it to a new file beside it and
#                 renaming that over it (the floor for a crash-safe rewrite)
#   perl          the substitution users write by hand: perl -0pi -e ...
#   plexa         plexa blocks.html PAGE...
# Usage: bench/site_bench.sh [BUILD_DIR [PAGES [ROUNDS]]]
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
pages=${2:-10000}
rounds=${3:-5}
plexa=$build/plexa
floor=$build/plexa_replace_copy
for tool in "$plexa" "$floor"; do
  [ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/master"

# The blocks, and pages of about 10 KB with three regions each.
filler=$(printf '<p class="text">Lorem ipsum dolor sit amet, <a href="/x.html">consectetur</a> adipiscing elit.</p>\n%.0s' $(seq 1 30))
nav='<nav><a href="/">Home</a> <a href="/about.html">About</a> <a href="/docs/">Docs</a></nav>'
header="<header><h1>Example</h1>$nav</header>"
footer='<footer>&copy; 2026 Example. All rights reserved.</footer>'
{
  echo "<!--begin_block header-->$header<!--end_block header-->"
  echo "<!--begin_block nav-->$nav<!--end_block nav-->"
  echo "<!--begin_block footer-->$footer<!--end_block footer-->"
} > "$work/blocks.html"
page="<!DOCTYPE html><html><body>
<!--include_block header-->old header<!--end_block header-->
$filler$filler
<!--include_block nav-->old nav<!--end_block nav-->
$filler
<!--include_block footer-->old footer<!--end_block footer-->
</body></html>"
printf '%s' "$page" > "$work/master/p0.html"
( cd "$work/master" && for ((k = 1; k < pages; k++)); do cp p0.html "p$k.html"; done )
bytes=$(du -sb "$work/master" | cut -f1)

export HEADER="$header" NAV="$nav" FOOTER="$footer"
perl_edit='s/(<!--include_block header-->).*?(<!--end_block header-->)/$1$ENV{HEADER}$2/gs;
s/(<!--include_block nav-->).*?(<!--end_block nav-->)/$1$ENV{NAV}$2/gs;
s/(<!--include_block footer-->).*?(<!--end_block footer-->)/$1$ENV{FOOTER}$2/gs'

now() { date +%s%N; }
declare -A best
run() {  # name command...: times the command on a fresh copy of the pages
  local name=$1; shift
  rm -rf "$work/site" "$work/copy"
  cp -r "$work/master" "$work/site"
  sync
  local t0 t1
  t0=$(now)
  ( cd "$work/site" && "$@" )
  t1=$(now)
  local ms=$(( (t1 - t0) / 1000000 ))
  if [ -z "${best[$name]:-}" ] || [ "$ms" -lt "${best[$name]}" ]; then
    best[$name]=$ms
  fi
}
all_pages() { find . -name '*.html' -print0; }
for ((r = 0; r < rounds; r++)); do
  run cp bash -c 'cp -r . ../copy'
  run replace-copy bash -c "find . -name '*.html' -print0 | xargs -0 '$floor'"
  run perl bash -c "find . -name '*.html' -print0 | xargs -0 perl -0pi -e '$perl_edit'"
  run plexa bash -c "find . -name '*.html' -print0 | xargs -0 '$plexa' ../blocks.html > /dev/null"
done

# The last plexa run must have filled every region.
grep -q "$footer" "$work/site/p$((pages - 1)).html" || { echo "plexa did not update the pages" >&2; exit 1; }

echo "$pages pages, $((bytes / 1000000)) MB; best of $rounds rounds"
printf '%-14s %8s %10s\n' method ms vs-floor
for name in cp replace-copy perl plexa; do
  ms=${best[$name]}
  printf '%-14s %8d %9.2fx\n' "$name" "$ms" "$(echo "$ms / ${best[replace-copy]}" | bc -l)"
done
