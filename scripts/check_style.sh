#!/usr/bin/env bash
# Checks the house style of every C++ file in the repository: formatted as
# .clang-format says, lines within 80 columns, and an include guard that
# spells the file's path (src/app/file/steps.h: PLEXA_APP_FILE_STEPS_H_,
# tests/support/markup.h: PLEXA_TESTS_SUPPORT_MARKUP_H_).
#
#   scripts/check_style.sh          checks, and names each file at fault
#   scripts/check_style.sh --fix    formats the files and mends the guards
set -euo pipefail
cd "$(dirname "$0")/.."
fix=false
[ "${1:-}" = --fix ] && fix=true

mapfile -t files < <(git ls-files '*.cc' '*.h')
status=0

guard_of() {
  local path=${1#src/}
  path=${path//[\/.]/_}
  echo "PLEXA_${path^^}_"
}

for f in "${files[@]}"; do
  [[ $f == *.h ]] || continue
  want=$(guard_of "$f")
  have=$(sed -n 's/^#ifndef \(PLEXA_[A-Z0-9_]*\)$/\1/p' "$f" | head -1)
  [ "$have" = "$want" ] && continue
  if $fix && [ -n "$have" ]; then
    sed -i "s/\b$have\b/$want/g" "$f"
  else
    echo "$f: include guard $have, not $want" >&2
    status=1
  fi
done

if $fix; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run --Werror "${files[@]}" || status=1
fi

# clang-format leaves a line it cannot break (a long word, a long path).
awk 'length > 80 { print FILENAME ":" FNR ": longer than 80 columns";
                   bad = 1 }
     END { exit bad }' "${files[@]}" >&2 || status=1

[ $status -eq 0 ] && echo "style: ${#files[@]} files as .clang-format says"
exit $status
