#!/usr/bin/env bash
# What the velmora command writes before any account is set up, and what it
# does when the chosen archive location has gone (an unplugged drive).
#   profile-and-location.sh VELMORA_BINARY
set -euo pipefail
velmora=$1
name=profile-test
source "$(dirname "$0")/cli-test-helpers.sh"

use_private_profile

echo "-- read-only commands on an empty profile create nothing"
for command in status list "account show" "account list" analysis snapshots location; do
  # shellcheck disable=SC2086 # the command's words
  "$velmora" $command >/dev/null 2>&1 </dev/null || true
done
v_status 1 sync >/dev/null
[ ! -e "$XDG_DATA_HOME" ] || fail "read-only commands wrote: $(find "$XDG_DATA_HOME")"
[ ! -e "$XDG_CONFIG_HOME" ] || fail "read-only commands wrote: $(find "$XDG_CONFIG_HOME")"

echo "-- the first set-up makes one account id, kept from then on"
mkdir -p "$work/drive"
v location "$work/drive" >/dev/null
v account set --name Test --address me@example.org --server 127.0.0.1 --port 1 >/dev/null
[ "$(ls "$work/drive/accounts" | wc -l)" -eq 1 ] || fail "more than one account folder: $(ls "$work/drive/accounts")"
id=$(ls "$work/drive/accounts")
out=$(v account show)
grep -qF "$id" <<<"$out" || fail "the account is not the one its folder was made for"

echo "-- an unplugged location is not an empty archive"
rm -rf "$work/drive"
gone="The archive location $work/drive is not available. Reconnect its drive or choose another location."
expect_line "$(v_status 1 status)" "velmora: $gone"
expect_line "$(v_status 1 sync)" "velmora: $gone"
v list >/dev/null
expect_line "$(v_status 1 snapshot)" "velmora: Archive operation failed: $gone"
printf 'From: a@example.org\r\nSubject: x\r\n\r\nx\r\n' >"$work/one.eml"
v_status 1 import-eml "$work/one.eml" >/dev/null
[ ! -e "$work/drive" ] || fail "the unplugged location was re-created: $(find "$work/drive")"
mkdir -p "$work/other"
v location "$work/other" >/dev/null
v status >/dev/null
echo "ok"
