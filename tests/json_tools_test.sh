#!/usr/bin/env bash
# Reads the JSON documents back with the readers people use: Python's json
# module, strictly (UTF-8 bytes, no NaN or Infinity), and jq. Each json
# document must parse whole and each line of each jsonl document alone,
# with a chat for each comment, over realistic, stress and awkward caches.
# usage: json_tools_test.sh ORDIL ORDIL_GEN PYTHON JQ
set -euo pipefail
ordil=$1 gen=$2 python=$3 jq=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$gen" random 11 2000 "$scratch/1.ashx"
"$gen" random --stress 12 2000 "$scratch/2.ashx"
# Fields a JSON writer gets wrong: quotes, backslashes, controls, markup,
# ill-formed UTF-8, U+2028, emoji, empty ones.
printf '0\tu"\\\\\t\t"q" \\\\ \\t\\n\\r \\x01\\x1f\\x7f <&> \\xe2\\x80\\xa8 \\xf0\\x9f\\x98\\x80 \\xff\\xfe\n10\t\t\t\n' \
  >"$scratch/awkward.txt"
"$gen" from-text "$scratch/awkward.txt" "$scratch/3.ashx"
for format in json jsonl; do
  "$ordil" --batch --format "$format" "$scratch" || fail "converting to $format"
done

for n in 1 2 3; do
  comments=$("$ordil" --batch --check -v "$scratch/$n.ashx" 2>/dev/null | sed 's/.*: \([0-9]*\) comments$/\1/')
  "$python" - "$scratch/$n.json" "$scratch/$n.jsonl" "$comments" <<'PY' || fail "Python refuses $n"
import json, sys
def no_constant(name):
    raise ValueError("not JSON: " + name)
def load(b):
    return json.loads(b.decode("utf-8"), parse_constant=no_constant)
doc = load(open(sys.argv[1], "rb").read())
chats = [e["chat"] for e in doc if "chat" in e]
assert list(doc[0]) == ["ping"] and list(doc[-1]) == ["ping"], "head or foot"
data = open(sys.argv[2], "rb").read()
assert data == b"" or data.endswith(b"\n"), "last line end"
lines = [load(l) for l in data.split(b"\n")[:-1]]
n = int(sys.argv[3])
assert len(chats) == n and len(lines) == n, (len(chats), len(lines), n)
for c, l in zip(chats, lines):
    for key in ("no", "vpos", "mail", "user_id", "content"):
        assert c[key] == l[key], key
PY
  "$jq" -c . "$scratch/$n.json" >/dev/null || fail "jq refuses $n.json"
  "$jq" -c . "$scratch/$n.jsonl" >/dev/null || fail "jq refuses $n.jsonl"
done
echo "Python's json and jq read every json document and jsonl line"
