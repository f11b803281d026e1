#!/usr/bin/env bash
# Runs the README as a new user would: on a fresh clone of the repository,
# scripts/example.sh, then every command of the "Making cache files" and
# "Installing" sections, as written (the install prefix aside, which goes
# to a scratch folder instead of /usr/local).
# usage: readme_test.sh REPOSITORY
set -euo pipefail
repository=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

git clone -q "$repository" "$scratch/ordil"
cd "$scratch/ordil"
scripts/example.sh >"$scratch/example.log" || fail "scripts/example.sh: $(tail -3 "$scratch/example.log")"

# The indented lines of a section: its commands.
commands() {
  awk -v s="## $1" '$0 == s { on = 1; next } /^## / { on = 0 } on' README.md | sed -n 's/^    //p'
}
ran=0
for section in "Making cache files" "Installing"; do
  block=$(commands "$section")
  [ -n "$block" ] || fail "no commands in \"$section\""
  while IFS= read -r command; do
    command=${command//\/usr\/local/$scratch/prefix}
    bash -euo pipefail -c "$command" >"$scratch/out" 2>&1 || fail "\"$command\": $(tail -3 "$scratch/out")"
    ran=$((ran + 1))
  done <<<"$block"
done
test -x "$scratch/prefix/bin/ordil" || fail "the install made no bin/ordil"
test -f "$scratch/prefix/share/man/man1/ordil.1.gz" || fail "the install made no manual"
echo "README: scripts/example.sh and $ran commands ran on a fresh clone"
