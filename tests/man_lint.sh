#!/usr/bin/env bash
# The manual pages must format without a single warning, in groff and in
# mandoc's linter. Usage: man_lint.sh PAGE...
set -u
status=0
have_tool() {
  command -v "$1" >/dev/null 2>&1 && return 0
  if [ "${CI:-}" = "true" ]; then echo "FAIL: $1 is not installed (required under CI)"; status=1
  else echo "note: $1 is not installed, its check is skipped"; fi
  return 1
}
checked=0
for page in "$@"; do
  if have_tool groff; then
    out=$(groff -man -ww -z "$page" 2>&1)
    [ -n "$out" ] && { echo "FAIL groff: $page"; echo "$out"; status=1; }
    checked=$((checked + 1))
  fi
  if have_tool mandoc; then
    out=$(mandoc -T lint -W warning "$page" 2>&1)
    [ -n "$out" ] && { echo "FAIL mandoc: $page"; echo "$out"; status=1; }
    checked=$((checked + 1))
  fi
done
[ "$checked" -eq 0 ] && [ "$status" -eq 0 ] && { echo "SKIP: neither groff nor mandoc"; exit 77; }
[ "$status" -eq 0 ] && echo "manual pages: $checked checks clean"
exit "$status"
