#!/bin/sh
# Builds a copy of the sources as a user first does, with
# `cmake --workflow --preset example`, then installs it with
# `cmake --install build/default --prefix PREFIX` and checks that the tool
# runs and that man finds its manual page there, which renders without a
# warning, and the page of promises it points to.
#
#   install_check.sh SOURCE_DIR
set -eu
src=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/plexa-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT TERM

fail() {
  echo "install_check: $*" >&2
  exit 1
}

# The sources without their builds: the preset's build folder is the copy's.
mkdir "$tmp/src"
(cd "$src" && tar --exclude=./build --exclude=./.git -cf - .) |
  (cd "$tmp/src" && tar -xf -)
cd "$tmp/src"
cmake --workflow --preset example >"$tmp/log" 2>&1 ||
  { cat "$tmp/log" >&2; fail "cmake --workflow --preset example failed"; }
cmake --install build/default --prefix "$tmp/prefix" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log" >&2; fail "cmake --install failed after the example workflow"; }

version=$("$tmp/prefix/bin/plexa" --version) || fail "the installed plexa does not run"
echo "$version" | grep -q '^plexa [0-9]' || fail "plexa --version says: $version"

page=$(MANPATH="$tmp/prefix/share/man" man -w plexa) ||
  fail "man -w plexa finds no page under $tmp/prefix/share/man"
[ "$page" = "$tmp/prefix/share/man/man1/plexa.1.gz" ] ||
  fail "man -w plexa found $page"
# The page renders, without a warning, and tells of --diff.
gzip -dc "$page" >"$tmp/plexa.1"
groff -ww -man -z "$tmp/plexa.1" >"$tmp/warnings" 2>&1 || true
[ ! -s "$tmp/warnings" ] || { cat "$tmp/warnings" >&2; fail "groff warns of the page"; }
MANWIDTH=80 man -l "$page" 2>"$tmp/warnings" | grep -q -- '--diff' ||
  fail "man -l shows no --diff"
[ ! -s "$tmp/warnings" ] || { cat "$tmp/warnings" >&2; fail "man warns of the page"; }
# The account of what a run promises, which the page points to, is there.
grep -q 'share/doc/plexa' "$tmp/plexa.1" ||
  fail "the manual page does not point to share/doc/plexa"
[ -s "$tmp/prefix/share/doc/plexa/doc/writing.md" ] ||
  fail "no share/doc/plexa/doc/writing.md under PREFIX"
# Each link of an installed doc/ page to another, or to the README, leads
# to an installed page.
(cd "$tmp/prefix/share/doc/plexa" &&
  for page in doc/*.md; do
    grep -o '](\(\.\./README\|[A-Za-z][A-Za-z_-]*\)\.md' "$page" |
      sed 's/^](//' |
      while read -r to; do
        [ -e "$(dirname "$page")/$to" ] || echo "$page: $to"
      done
  done) >"$tmp/dangling"
[ ! -s "$tmp/dangling" ] || { cat "$tmp/dangling" >&2; fail "links lead nowhere"; }
echo "install_check: installed plexa and its manual page under PREFIX/share/man"
