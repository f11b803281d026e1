#!/usr/bin/env bash
# Checks the manual page and the README against the program: the manual
# renders without warnings, its synopsis and the README's usage are the
# usage lines, both name every option --help lists (the manual no other),
# and the manual's version is the program's.
# usage: manual_test.sh ORDIL MANUAL README
set -euo pipefail
ordil=$1 manual=$2 readme=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

warnings=$(groff -man -Tutf8 -ww "$manual" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "groff warns: $warnings"
# Rendered wide, so that no usage line is broken.
text=$(groff -man -Tutf8 -ww -rLL=200n "$manual" | sed 's/.\x08//g')
section() { printf '%s\n' "$text" | awk -v s="$1" '/^[A-Z]/ { on = ($0 == s) } on'; }

help=$("$ordil" --help)
# The usage lines: those before the first empty one.
usage=$(printf '%s\n' "$help" | sed '/^$/q' | sed '/^$/d; s/^usage: *//; s/^ *//')
[ "$(printf '%s\n' "$usage" | sed -n 1p)" = "ordil [-o OUTPUT | -d DIR | --check] [--format FORMAT] [-v] [--] CACHE_FILE [VIDEO_ID]" ] ||
  fail "usage line: $(printf '%s\n' "$usage" | sed -n 1p)"
synopsis=$(section SYNOPSIS | sed 's/^ *//; s/  */ /g')
readme_usage=$(awk '/^## Usage/ { on = 1; next } /^## / { on = 0 } on' "$readme" | sed -n 's/^    //p')
while IFS= read -r line; do
  printf '%s\n' "$synopsis" | grep -qxF "$line" || fail "synopsis lacks: $line"
  printf '%s\n' "$readme_usage" | grep -qxF "$line" || fail "README's usage lacks: $line"
done <<<"$usage"

help_options=$(printf '%s\n' "$help" | grep -oE '^  (-[a-z0-9-]*)(, -[a-z0-9-]*)?' | grep -oE -- '-[a-z0-9-]*' | sort -u)
manual_options=$(section OPTIONS | grep -oE '^       -[a-z0-9-]*(, -[a-z0-9-]*)?' | grep -oE -- '-[a-z0-9-]*' | sort -u)
[ -n "$help_options" ] || fail "no options found in --help"
[ "$help_options" = "$manual_options" ] ||
  fail "options differ: --help has [$(echo $help_options)], the manual [$(echo $manual_options)]"
for option in $help_options; do
  [ "$option" = "--" ] && continue
  grep -qE -- "(^|[ \`(])$option([] \`=,.)]|\$)" "$readme" || fail "the README never shows $option"
done

version=$("$ordil" --version)
head -1 "$manual" | grep -qF "\"$version\"" || fail "manual header does not name \"$version\""
echo "manual and README agree: $(echo $help_options)"
