#!/usr/bin/env bash
# Every `tethra` command that README.md and docs/ name in code (backticks or
# indented blocks) is one that `tethra help <command>` knows, and every
# scripts/ command they name exists in the tree.
#   tests/docs-commands.sh <tethra program> <source folder>
set -euo pipefail
tethra=$1
source=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

docs=("$source/README.md" "$source"/docs/*.md)
failed=0

# The words after "tethra " in code: backtick spans (which may wrap a line)
# and indented code lines.
commands=$(perl -0777 -ne '
  my @code;
  while (/`([^`]+)`/g) { (my $c = $1) =~ s/\s+/ /g; push @code, $c; }
  while (/^(?: {4}|\t)(.*)$/mg) { push @code, $1; }
  for (@code) { while (/(?:^|[\s\/"(])tethra ([a-z][a-z-]*)/g) { print "$1\n"; } }
' "${docs[@]}" | sort -u)

count=0
for command in $commands; do
  count=$((count + 1))
  if ! HOME="$home" "$tethra" help "$command" >"$home/out" 2>"$home/err"; then
    echo "docs name \"tethra $command\", which tethra's usage does not have: $(cat "$home/err")"
    failed=1
  elif ! grep -q "tethra" "$home/out"; then
    echo "tethra help $command printed no usage"
    failed=1
  fi
done
# The docs walk through the device command by command: far more than a handful.
if [ "$count" -lt 20 ]; then
  echo "only $count tethra commands found in the docs: the search itself is broken"
  failed=1
fi
# A name that is no command is refused, so the checks above can fail.
if HOME="$home" "$tethra" help no-such-command >/dev/null 2>&1; then
  echo "tethra help accepts a command that does not exist"
  failed=1
fi

# docs/tethra.md shows what `tethra help` prints, line for line.
listed=$(awk '/^What `tethra help` prints/ { on = 1; next } on && /^    / { print substr($0, 5); seen = 1; next }
              on && seen && !/^    / { exit }' "$source/docs/tethra.md")
printed=$(HOME="$home" "$tethra" help | tail -n +2 | sed 's/^  //')
if [ "$listed" != "$printed" ]; then
  echo "docs/tethra.md's listing of tethra help differs from what tethra help prints:"
  diff <(echo "$listed") <(echo "$printed") || true
  failed=1
fi

scripts=$(grep -ohE '(^|[^A-Za-z0-9_./-])scripts/[A-Za-z0-9_.-]+' "${docs[@]}" | sed -E 's/^[^s]*//' | sort -u)
[ -n "$scripts" ] || { echo "no scripts/ command found in the docs"; failed=1; }
for script in $scripts; do
  if [ ! -x "$source/$script" ]; then
    echo "docs name $script, which is not an executable file in the tree"
    failed=1
  fi
done

exit "$failed"
