#!/bin/sh
# plexa.exe run as a user runs it, under wine: the example site, targets
# given as patterns (* ? **), and pages another program holds. The 32-bit
# guest runs it after the test programs (scripts/win32_guest.sh); it runs
# under any wine too:
#
#   cd build/windows-x64 && sh ../../tests/windows/user_check.sh
#
# Run from a build folder (plexa.exe, tests/hold_file.exe); the example
# site is taken from examples/ beside this script, or from the checkout
# that holds it. Prints one line per check; exits with 1 if any failed.
set -u
build=$(pwd)
here=$(cd "$(dirname "$0")" && pwd)
site=$here/examples/site
[ -d "$site" ] || site=$here/../../examples/site
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
failed=0

# Runs plexa.exe in the current folder: its report (line ends as Unix
# has them) in $t/report, its standard error in $t/err.
run() {
  wine "$build/plexa.exe" "$@" > "$t/out" 2> "$t/err"
  echo "status $?" >> "$t/out"
  tr -d '\r' < "$t/out" > "$t/report"
}

# check NAME WANTED: the last report is WANTED (its lines, then the status).
check() {
  if printf '%s\n' "$2" | cmp -s - "$t/report"; then
    echo "ok   $1"
  else
    echo "FAIL $1"; echo "  wanted:"; printf '%s\n' "$2" | sed 's/^/    /'
    echo "  got:"; sed 's/^/    /' "$t/report"; sed 's/^/    /' "$t/err"
    failed=1
  fi
}

# holds HOW PATH: another program holds PATH (tests/hold_file.exe) until
# `let_go PATH`.
holds() {
  rm -f "$2.held"
  wine "$build/tests/hold_file.exe" "$1" "$2" 120 > "$t/hold" 2>&1 &
  n=0
  while [ ! -e "$2.held" ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done
  [ -e "$2.held" ] || { echo "FAIL hold_file cannot hold $2"; cat "$t/hold"; failed=1; }
}
let_go() { rm -f "$1.held"; wait; }

# ---- the example site, as its guide says to run it --------------------------
cp -r "$site" "$t/site" && cd "$t/site" || exit 1
run blocks.html index.html about.html docs/guide.html
check "example site" "start plexa
input=blocks.html
index.html Ok
about.html Ok
docs/guide.html Ok
status 0"
for page in index.html about.html docs/guide.html; do
  grep -q 'Built with plexa' "$page" || { echo "FAIL $page has no footer"; failed=1; }
done
grep -q '<a href="/docs/guide.html">Guide</a>' index.html ||
  { echo "FAIL index.html has no nav in its header"; failed=1; }
run --check blocks.html index.html about.html docs/guide.html
check "example site, checked again" "start plexa
input=blocks.html
index.html Ok
about.html Ok
docs/guide.html Ok
status 0"

# ---- patterns: the tool expands them itself ---------------------------------
mkdir -p "$t/pat/pages/sub" && cd "$t/pat" || exit 1
cp "$site/blocks.html" .
page='<p><!--include_block footer--><!--end_block footer--></p>'
for f in a.html B.html p1.html p22.html note.txt pages/x.html \
         pages/sub/y.html pages/sub/z.txt; do
  printf '%s\r\n' "$page" > "$f"
done
run blocks.html 'p?.html' '[ab].html'
check "? matches one character" "start plexa
input=blocks.html
p1.html Ok
[ab].html Error read file [ab].html
 Error
status 1"
run --check blocks.html '*.html'
check "* matches in name order, as Windows orders names" "start plexa
input=blocks.html
a.html Error out of date
B.html Error out of date
blocks.html Error out of date
p1.html Ok
p22.html Error out of date
status 1"
run blocks.html 'pages\**\*.html'
check "** walks every folder below" "start plexa
input=blocks.html
pages\\x.html Ok
pages\\sub\\y.html Ok
status 0"
grep -q 'Built with plexa' pages/sub/y.html && ! grep -q plexa pages/sub/z.txt ||
  { echo "FAIL ** changed the wrong files"; failed=1; }

# ---- pages another program holds --------------------------------------------
cp a.html held.html
holds alone held.html
run blocks.html held.html B.html
let_go held.html
check "a page opened by another program that shares it with no one" "start plexa
input=blocks.html
held.html Error read file held.html
 Error
B.html Ok
status 1"
cmp -s a.html held.html || { echo "FAIL the held page changed"; failed=1; }
# Windows refuses to read bytes another process has locked (ReadFile fails
# with ERROR_LOCK_VIOLATION): the page is reported and left. Wine does not
# enforce such locks on reads or replacement, so there the page is merged;
# either way it is whole.
holds range held.html
run blocks.html held.html
let_go held.html
if grep -q '^held.html Ok$' "$t/report"; then
  check "a page whose bytes another program has locked (wine: not enforced)" \
    "start plexa
input=blocks.html
held.html Ok
status 0"
  grep -q 'Built with plexa' held.html || { echo "FAIL held.html not merged"; failed=1; }
  cp a.html held.html
else
  check "a page whose bytes another program has locked" "start plexa
input=blocks.html
held.html Error read file held.html
 Error
status 1"
  cmp -s a.html held.html || { echo "FAIL the locked page changed"; failed=1; }
fi
# A lock that reaches the byte plexa's runs take turns on: as if another
# run held the page, plexa waits 5 seconds for it, then leaves it.
holds all held.html
run blocks.html held.html
let_go held.html
check "a page locked to its last offset" "start plexa
input=blocks.html
held.html Error write file held.html
 Error
status 1"
cmp -s a.html held.html || { echo "FAIL the locked page changed"; failed=1; }
run blocks.html held.html
check "the same page once let go" "start plexa
input=blocks.html
held.html Ok
status 0"

exit $failed
