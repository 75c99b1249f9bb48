#!/usr/bin/env bash
# Times a whole run of plexa over a generated site of many pages, beside
# other ways of touching the same pages in the same run:
#   cp             copying the pages to another folder
#   cat            reading every page (cat > /dev/null)
#   replace-copy   reading each page, writing it to a new file beside it and
#                  renaming that over it (the floor for a crash-safe rewrite)
#   perl           the substitution users write by hand: perl -0pi -e ...
#   plexa          plexa blocks.html PAGE..., every page stale
#   plexa-same     the same on pages already up to date: nothing changes
# With PLEXA_BEFORE=/path/to/another/plexa, that binary runs too, as
# plexa-before and plexa-before-same, in the same rounds.
# Rounds are interleaved (each round runs every method once, on fresh
# copies synced to disk), and the best round of each counts. Then each
# method runs once more under strace -c and /usr/bin/time, for its system
# calls and page faults per page; and each plexa runs once more alone under
# strace -c, for its own calls per page.
#
# Usage: bench/site_bench.sh [--real] [BUILD_DIR [PAGES [ROUNDS]]]
#   default  pages of about 10 KB, all alike
#   --real   page sizes as on a real documentation site: from 0.3 KB to
#            3 MB, median about 5 KB, 1% above 600 KB (log-normal, seeded);
#            every third page also has a region of a block the input lacks
#            (`aside`), which plexa leaves alone and warns of
# plexa's warnings on standard error go to /dev/null, as its report does.
set -euo pipefail
mode=even
if [ "${1:-}" = --real ]; then
  mode=real
  shift
fi
build=$(cd "${1:-build/default}" && pwd)
pages=${2:-$([ $mode = real ] && echo 5000 || echo 10000)}
rounds=${3:-5}
plexa=$build/plexa
floor=$build/plexa_replace_copy
for tool in "$plexa" "$floor"; do
  [ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
done
# The counts of system calls and page faults need strace and GNU time.
for tool in strace /usr/bin/time perl; do
  command -v "$tool" >/dev/null || {
    echo "missing $tool (Debian: apt-get install strace time perl)" >&2
    exit 1
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/master"

line='<p class="text">Lorem ipsum dolor sit amet, <a href="/x.html">consectetur</a> adipiscing elit.</p>'
nav='<nav><a href="/">Home</a> <a href="/about.html">About</a> <a href="/docs/">Docs</a></nav>'
header="<header><h1>Example</h1>$nav</header>"
footer='<footer>&copy; 2026 Example. All rights reserved.</footer>'
{
  echo "<!--begin_block header-->$header<!--end_block header-->"
  echo "<!--begin_block nav-->$nav<!--end_block nav-->"
  echo "<!--begin_block footer-->$footer<!--end_block footer-->"
} > "$work/blocks.html"

# Pages with three regions each: header and nav near the top, footer at the
# end, and filler lines in between to the page's size.
SIZES_MODE=$mode PAGES=$pages LINE="$line" OUT="$work/master" perl -e '
  srand(20261213);
  my ($mode, $n, $line, $out) = @ENV{qw(SIZES_MODE PAGES LINE OUT)};
  for my $k (0 .. $n - 1) {
    my $size = 10000;
    if ($mode eq "real") {
      # log-normal: median 5 KB, 99th percentile 600 KB
      my $z = sqrt(-2 * log(1 - rand())) * cos(6.283185307 * rand());
      $size = int(5000 * exp(2.06 * $z));
      $size = 300 if $size < 300;
      $size = 3000000 if $size > 3000000;
    }
    my $head = "<!DOCTYPE html><html><body>\n<!--include_block header-->old header<!--end_block header-->\n";
    my $mid = "<!--include_block nav-->old nav<!--end_block nav-->\n";
    $mid .= "<!--include_block aside-->aside<!--end_block aside-->\n"
      if $mode eq "real" && $k % 3 == 0;
    my $tail = "<!--include_block footer-->old footer<!--end_block footer-->\n</body></html>";
    my $fill = $size - length($head) - length($mid) - length($tail);
    $fill = 0 if $fill < 0;
    my $lines = int($fill / (length($line) + 1));
    my $body = ("$line\n" x int($lines * 2 / 3)) . $mid . ("$line\n" x ($lines - int($lines * 2 / 3)));
    open(my $f, ">", "$out/p$k.html") or die;
    print $f $head, $body, $tail;
    close $f;
  }'
bytes=$(du -sb "$work/master" | cut -f1)

export HEADER="$header" NAV="$nav" FOOTER="$footer"
perl_edit='s/(<!--include_block header-->).*?(<!--end_block header-->)/$1$ENV{HEADER}$2/gs;
s/(<!--include_block nav-->).*?(<!--end_block nav-->)/$1$ENV{NAV}$2/gs;
s/(<!--include_block footer-->).*?(<!--end_block footer-->)/$1$ENV{FOOTER}$2/gs'

# The same site with every region filled: a run over it changes nothing.
cp -r "$work/master" "$work/done"
(cd "$work/done" && find . -name '*.html' -print0 | xargs -0 "$plexa" ../blocks.html > /dev/null 2>&1)
grep -q "$footer" "$work/done/p$((pages - 1)).html" || { echo "plexa did not update the pages" >&2; exit 1; }

declare -A command=(
  [cp]="cp -r . ../copy"
  [cat]="find . -name '*.html' -print0 | xargs -0 cat > /dev/null"
  [replace-copy]="find . -name '*.html' -print0 | xargs -0 '$floor'"
  [perl]="find . -name '*.html' -print0 | xargs -0 perl -0pi -e '$perl_edit'"
  [plexa]="find . -name '*.html' -print0 | xargs -0 '$plexa' ../blocks.html > /dev/null 2>&1"
  [plexa-same]="find . -name '*.html' -print0 | xargs -0 '$plexa' ../blocks.html > /dev/null 2>&1"
)
methods=(cp cat replace-copy perl plexa plexa-same)
alone=(plexa plexa-same)
declare -A binary=([plexa]=$plexa [plexa-same]=$plexa)
if [ -n "${PLEXA_BEFORE:-}" ]; then
  before=$(realpath "$PLEXA_BEFORE")
  command[plexa-before]="find . -name '*.html' -print0 | xargs -0 '$before' ../blocks.html > /dev/null 2>&1"
  command[plexa-before-same]=${command[plexa-before]}
  methods+=(plexa-before plexa-before-same)
  alone+=(plexa-before plexa-before-same)
  binary[plexa-before]=$before
  binary[plexa-before-same]=$before
fi

# A fresh copy of the pages for method $1, synced to disk, as a site's pages
# are: stale pages, or up to date ones for the runs that change nothing.
fresh() {
  rm -rf "$work/site" "$work/copy"
  case $1 in
    *-same) cp -r "$work/done" "$work/site" ;;
    *) cp -r "$work/master" "$work/site" ;;
  esac
  sync
}
now() { date +%s%N; }
declare -A best
for ((r = 0; r < rounds; r++)); do
  for name in "${methods[@]}"; do
    fresh "$name"
    t0=$(now)
    (cd "$work/site" && bash -c "${command[$name]}")
    t1=$(now)
    ms=$(((t1 - t0) / 1000000))
    if [ -z "${best[$name]:-}" ] || [ "$ms" -lt "${best[$name]}" ]; then
      best[$name]=$ms
    fi
  done
done


# System calls (all processes of the method, find and xargs included) and
# minor page faults (the same), per page.
declare -A calls faults
for name in "${methods[@]}"; do
  fresh "$name"
  (cd "$work/site" && strace -f -c -o "$work/strace" bash -c "${command[$name]}")
  calls[$name]=$(awk '$NF == "total" { print $4 }' "$work/strace")
  fresh "$name"
  (cd "$work/site" && /usr/bin/time -f %R -o "$work/time" bash -c "${command[$name]}")
  faults[$name]=$(tail -1 "$work/time")
done
# plexa alone, one process over every page, its start included.
declare -A own
for name in "${alone[@]}"; do
  fresh "$name"
  (cd "$work/site" && strace -c -o "$work/strace" "${binary[$name]}" ../blocks.html p*.html > /dev/null 2>&1)
  own[$name]=$(awk '$NF == "total" { print $4 }' "$work/strace")
done

echo "$pages pages ($mode sizes), $((bytes / 1000000)) MB; best of $rounds interleaved rounds"
printf '%-18s %8s %9s %7s %11s %12s %10s\n' method ms vs-floor vs-cat \
  calls/page faults/page own-calls
for name in "${methods[@]}"; do
  ms=${best[$name]}
  own_calls=-
  if [ -n "${own[$name]:-}" ]; then
    own_calls=$(printf '%.2f' "$(echo "${own[$name]} / $pages" | bc -l)")
  fi
  printf '%-18s %8d %8.2fx %6.2fx %11.1f %12.2f %10s\n' "$name" "$ms" \
    "$(echo "$ms / ${best[replace-copy]}" | bc -l)" \
    "$(echo "$ms / ${best[cat]}" | bc -l)" \
    "$(echo "${calls[$name]} / $pages" | bc -l)" \
    "$(echo "${faults[$name]} / $pages" | bc -l)" "$own_calls"
done
