#!/usr/bin/env bash
# Command-line conventions, without a server: options anywhere, JSON errors,
# unknown commands and folders, --version, searches through the index.
#   conventions.sh VELMORA_BINARY
set -euo pipefail
velmora=$1
name=conventions-test
source "$(dirname "$0")/cli-test-helpers.sh"

use_private_profile

v account set --name Test --address me@example.org --server 127.0.0.1 --port 1 >/dev/null
printf 'From: Hand <hand@made.example>\r\nSubject: Hand-made message\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nHi\r\n' \
  >"$work/hand.eml"
v import-eml "$work/hand.eml" >/dev/null

# check STATUS STREAM TEXT ARGS…: the exit status, and TEXT in stdout (out) or stderr (err).
check() {
  local expected=$1 stream=$2 text=$3 status=0
  shift 3
  "$velmora" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  [ $status -eq "$expected" ] || fail "velmora $* exited with $status, not $expected: $(cat "$work/out" "$work/err")"
  grep -qF -- "$text" "$work/$stream" || fail "velmora $*: no '$text' in its $stream: $(cat "$work/$stream")"
}

echo "-- options anywhere, --version, unknown commands"
check 0 out '"storedMessages": 1' status --json
check 0 out '"storedMessages": 1' --json status
check 0 out '0.1.0' --version
check 2 err 'Unknown command frobnicate' frobnicate
check 2 err 'Unknown command statu; did you mean status?' statu
check 0 out 'On disk: ' status

echo "-- a daily download limit: sizes as providers quote them, none to forget it"
check 0 out 'Daily download limit: 2' account set --daily-limit 2GB
check 0 out 'Daily download limit: 2' account show
check 0 out '"dailyDownloadLimit": 500000000' account set --json --daily-limit 500MB
check 2 err 'not a size: lots' account set --daily-limit lots
v account set --daily-limit none >/dev/null
[ "$(json '"dailyDownloadLimit" in d' account show)" = "False" ] || fail "--daily-limit none kept the limit"

echo "-- with --json, a failure is an error object on stdout"
check 2 out '"code": 2' --json frobnicate
check 2 out '"message": "No archived message has the id nothing"' show nothing --json
check 2 out '"code": 2' list --limit -1 --json
check 2 err 'The archive has no folder Nowhere. Choose one of: All Mail, Inbox' list --folder Nowhere
check 2 out '"message": "The archive has no folder Nowhere.' list --json --folder Nowhere

echo "-- each file that is not imported is named with the reason"
check 1 err "$work/missing.eml: " import-eml "$work/missing.eml"
check 1 out '"reason": "only .eml files can be imported"' --json import-eml "$work/out"

echo "-- the delete prompt names what it deletes, and no answer deletes nothing"
id=$(v list --limit 1 | cut -d' ' -f1)
script -qec "$velmora delete $id" /dev/null <<<"n" >"$work/prompt" 2>&1 || true
grep -qF "Move this message to the Bin?" "$work/prompt" || fail "no question: $(cat "$work/prompt")"
grep -qF "2024-01-01  Hand <hand@made.example>  Hand-made message  (Imported)" "$work/prompt" \
  || fail "the prompt does not name the message: $(cat "$work/prompt")"
check 0 out 'Hand-made message' list

echo "-- columns line up, whatever the width of the names"
printf 'From: =?UTF-8?B?5bGx55Sw?= <yamada@example.jp>\r\nSubject: Wide name\r\nDate: Tue, 2 Jan 2024 10:00:00 +0000\r\n\r\nHi\r\n' \
  >"$work/wide.eml"
v import-eml "$work/wide.eml" >/dev/null
v list >"$work/list"
python3 - "$work/list" <<'PY' || fail "list columns are not aligned: $(cat "$work/list")"
import sys, unicodedata
def width(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
starts = {width(line[:line.index(subject)]) for line, subject in zip(lines, ["Wide name", "Hand-made message"])}
sys.exit(0 if len(starts) == 1 else 1)
PY

echo "-- searches"
check 0 out 'Hand-made message' list --folder folder:Imported --search 'subject:hand-made'
check 0 out 'Hand-made message' list --search 'from:HAND after:2023 before:2025'
check 0 out 'No emails archived' list --search 'from:hand before:2023'
echo "-- a retry is announced with its reason, and only when it will be made"
printf "not-used\n" | "$velmora" password set >/dev/null # port 1 refuses the connection before any login
check 1 err 'Gave up after 1 retries: ' sync --max-retries 1
[ "$(grep -c 'retrying in' "$work/err")" -eq 1 ] || fail "retries announced: $(cat "$work/err")"
grep -qE '^Sync paused — retrying in 5s \(.+\)$' "$work/err" || fail "retry line: $(cat "$work/err")"
grep -qF 'Preparing mailbox sync' "$work/err" && fail "a stale reason: $(cat "$work/err")"
echo "PASS"
