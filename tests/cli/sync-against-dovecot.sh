#!/usr/bin/env bash
# The main job through the velmora binary against a real Dovecot: configure an
# account, store the password, sync, sync again, header-only, refetch of a
# removed file, a server that goes away mid-sync, a wrong password, a second
# process on the same archive, and a folder the server cannot open.
#   sync-against-dovecot.sh VELMORA_BINARY
set -euo pipefail
velmora=$1
name=cli-sync
# shellcheck source=tests/cli/cli-test-helpers.sh
source "$(dirname "$0")/cli-test-helpers.sh"

start_sample_server 120
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

v account set --name Test --address "$user" --server 127.0.0.1 --port "$port" >/dev/null
"$velmora" password set <"$server/password" >/dev/null || fail "password set"
out=$(v test-connection)
expect_line "$out" "IMAP server reachable"
v folders >"$work/folders"
grep -qxF "Reçus spéciaux" "$work/folders" || fail "non-ASCII folder missing: $(cat "$work/folders")"
[ "$(json '[f["name"] for f in d if f["displayName"] == "Reçus spéciaux"][0]' folders)" = "Re&AOc-us sp&AOk-ciaux" ] \
  || fail "folders --json does not keep the server's name"
grep -qx "Archive/2019/Trips" "$work/folders" || fail "nested folder missing"

root=$("$velmora" --json account show | python3 -c 'import json,sys; print(json.load(sys.stdin)["archiveRoot"])')

echo "-- first sync"
out=$(v sync)
expect_line "$out" "Sync complete — $expected new, 0 already archived"
expect_line "$out" "New mailbox messages downloaded locally"
find "$root/messages" -name '*.eml' -type f -exec sha256sum {} + | cut -d' ' -f1 | sort >"$work/archived.sha256"
diff -q "$work/expected.sha256" "$work/archived.sha256" >/dev/null || fail "archived .eml files differ from the server's"

echo "-- second sync"
out=$(v sync)
expect_line "$out" "Sync complete — 0 new, $expected already archived"
expect_line "$out" "Archive already up to date"

echo "-- export as Maildir and mbox, read back by Python's mailbox module"
v export-mail --format maildir "$work/maildir" >/dev/null
v export-mail --format maildir "$work/maildir" >/dev/null # again: replaced, nothing added
v export-mail --format mbox "$work/mbox" >/dev/null
v export-mail --format mbox "$work/one" --folder "Reçus spéciaux" >/dev/null
[ "$(ls "$work/one")" = "Reçus spéciaux.mbox" ] || fail "export-mail --folder: $(ls "$work/one")"
v_status 2 export-mail --format mbox "$work/none" --folder "No such folder" >/dev/null
python3 - "$work" <<'PY' || fail "exported mail differs from the archive"
import hashlib, mailbox, os, re, sys
work = sys.argv[1]
expected = sorted(open(f"{work}/archived.sha256").read().split())
def digests(messages):
    return sorted(hashlib.sha256(m).hexdigest() for m in messages)
maildirs = [d for d, subs, _ in os.walk(f"{work}/maildir") if "cur" in subs]
got = [bytes(m) for d in maildirs for m in (mailbox.Maildir(d, factory=None).get_bytes(k)
       for k in mailbox.Maildir(d, factory=None).keys())]
assert digests(got) == expected, "maildir"
assert os.path.isdir(f"{work}/maildir/Reçus spéciaux/cur"), "decoded folder name"
unquote = re.compile(rb"^>(>*From )", re.M)
got = []
for d, _, files in os.walk(f"{work}/mbox"):
    for name in files:
        box = mailbox.mbox(os.path.join(d, name))
        got += [unquote.sub(rb"\1", box.get_bytes(k)) for k in box.keys()]
assert digests(got) == expected, "mbox"
PY

echo "-- restore to a second account on the same server: byte for byte, resumable, never twice"
v account add --name Target --address target@example.test --server 127.0.0.1 --port "$port" >/dev/null
"$velmora" password set <"$server/password" >/dev/null
v account select Test >/dev/null
out=$(v restore --to Target --dry-run)
expect_line "$out" "Dry run for Target: $expected to upload, 0 already present, 0 refused"
inbox=$(v restore --to Target --folder INBOX | grep -o '[0-9]* uploaded' | cut -d' ' -f1) # a restore that stopped after one folder
[ "$inbox" -gt 0 ] || fail "restore --folder INBOX uploaded nothing"
timeout -s KILL 0.4 "$velmora" restore --to Target >/dev/null 2>&1 || true # and one killed, perhaps in the middle
out=$(v restore --to Target)
grep -q "^Restored to Target: [0-9]* uploaded, [0-9]* already present, 0 refused$" <<<"$out" || fail "restore: $out"
out=$(v restore --to Target)
expect_line "$out" "Restored to Target: 0 uploaded, $expected already present, 0 refused"
v account select Target >/dev/null
v sync >/dev/null
target_root=$(json 'd["archiveRoot"]' account show)
find "$target_root/messages" -name '*.eml' -type f -exec sha256sum {} + | cut -d' ' -f1 | sort >"$work/restored.sha256"
diff -q "$work/archived.sha256" "$work/restored.sha256" >/dev/null || fail "the restored mailbox differs from the archive"
[ -d "$target_root/messages/Re&AOc-us sp&AOk-ciaux" ] || [ -n "$(find "$target_root/messages" -maxdepth 1 -name 'Re*')" ] \
  || fail "non-ASCII folder not restored: $(ls "$target_root/messages")"
v account select Test >/dev/null

echo "-- a file removed behind the archive's back is fetched again"
victim=$(find "$root/messages" -name '*.eml' -type f -print -quit)
rm "$victim"
out=$(v sync)
expect_line "$out" "Sync complete — 1 new, $((expected - 1)) already archived"
[ -s "$victim" ] || fail "removed file was not fetched again"

echo "-- header-only sync"
out=$(v sync --headers-only)
expect_line "$out" "Sync complete — 0 new, $expected already archived"

echo "-- list, show and status"
out=$(v list --folder Inbox --limit 5)
grep -q "INBOX" <<<"$out" || fail "list --folder Inbox: $out"
# A folder by the name it is shown by.
[ "$(json 'len(d)' list --folder "Reçus spéciaux" --limit 0)" -gt 0 ] || fail "list --folder by its shown name"
id=$("$velmora" --json list --search "report" --limit 1 | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["id"])')
out=$(v show "$id")
grep -q "^Subject: " <<<"$out" || fail "show: $out"
"$velmora" --json status | python3 -c 'import json,sys; s=json.load(sys.stdin); assert s["storedMessages"] > 0, s'

echo "-- a second process on the same archive is refused"
rm -rf "$root/messages/INBOX"
"$velmora" sync >"$work/first.out" 2>&1 &
first=$!
# Wait until the first sync is downloading again, so it holds the archive.
for _ in $(seq 200); do
  [ -d "$root/messages/INBOX" ] && break
  sleep 0.05
done
set +e
out=$("$velmora" sync 2>&1)
status=$?
set -e
wait "$first" || fail "the first sync failed: $(cat "$work/first.out")"
if [ $status -eq 0 ]; then
  # The first sync may have finished before the second began; then both succeed.
  expect_line "$out" "Sync complete — 0 new, $expected already archived"
else
  grep -qF "Another Velmora process is working on this archive" <<<"$out" || fail "second process: $out"
fi

echo "-- the connection drops mid-sync and the server comes back"
rm -rf "$root/messages"
"$velmora" sync >"$work/retry.out" 2>&1 &
syncing=$!
for _ in $(seq 1000); do
  [ -n "$(find "$root/messages" -name '*.eml' -print -quit 2>/dev/null)" ] && break
  sleep 0.01
done
# Freeze the server's IMAP processes mid-transfer, then kill them: the client
# sees its connection drop while Dovecot itself stays up for the retry.
imap_processes=$(ps --ppid "$(cat "$server/run/master.pid")" -o pid=,comm= | awk '$2 == "imap" { print $1 }')
kill -STOP $imap_processes
partial=$(find "$root/messages" -name '*.eml' -type f | wc -l)
kill -KILL $imap_processes
[ "$partial" -lt "$expected" ] || fail "the sync finished before the connection was cut"
wait "$syncing" || fail "sync did not recover: $(cat "$work/retry.out")"
grep -qF "Sync paused — retrying in 5s" "$work/retry.out" || fail "no retry status: $(cat "$work/retry.out")"
grep -qF "Sync complete — " "$work/retry.out" || fail "no completion: $(cat "$work/retry.out")"
[ "$(find "$root/messages" -name '*.eml' -type f | wc -l)" -eq "$expected" ] || fail "messages missing after the retry"

echo "-- Ctrl-C cancels a sync cleanly and the next sync completes it"
rm -rf "$root/messages"
"$velmora" sync >"$work/cancel.out" 2>&1 &
syncing=$!
for _ in $(seq 1000); do
  [ -n "$(find "$root/messages" -name '*.eml' -print -quit 2>/dev/null)" ] && break
  sleep 0.01
done
kill -INT "$syncing"
set +e
wait "$syncing"
status=$?
set -e
if [ $status -eq 130 ]; then
  grep -qF "Scan cancelled" "$work/cancel.out" || fail "cancel text: $(cat "$work/cancel.out")"
else
  # The sync may have finished before the signal arrived.
  [ $status -eq 0 ] || fail "interrupted sync exited with $status: $(cat "$work/cancel.out")"
fi
out=$(v sync)
grep -qF "Sync complete — " <<<"$out" || fail "sync after cancel: $out"
[ "$(find "$root/messages" -name '*.eml' -type f | wc -l)" -eq "$expected" ] || fail "messages missing after cancel"

echo "-- a wrong password fails with the login text and is not retried"
printf 'wrong-password\n' | "$velmora" password set >/dev/null
set +e
out=$("$velmora" sync --max-retries 0 2>&1)
status=$?
set -e
[ $status -eq 3 ] || fail "wrong password exit status $status: $out"
grep -qF "IMAP login failed: " <<<"$out" || fail "login text: $out"

echo "-- a folder the server cannot open is skipped and reported; the rest goes on"
# Last: Dovecot goes on listing such a folder as \Noselect for a while.
"$velmora" password set <"$server/password" >/dev/null
blocked="$server/mail/$user/Work Projects"
[ -d "$blocked" ] || fail "no folder at $blocked"
chmod 000 "$blocked"
out=$(v_status 4 sync)
chmod 755 "$blocked"
grep -q "^Sync incomplete — 0 new, .* already archived, 1 skipped$" <<<"$out" || fail "skipped folder: $out"
grep -q "^Skipped folder Work Projects: " <<<"$out" || fail "the skipped folder is not listed: $out"

echo "-- sync --all: every account in turn, the worst exit status, the selection kept"
v account add --name Second --address "second@example.invalid" --server 127.0.0.1 --port "$port" >/dev/null
v account select Test >/dev/null
out=$(v_status 1 sync --all --max-retries 0)
grep -q "^Test: Sync complete — " <<<"$out" || fail "sync --all, first account: $out"
expect_line "$out" "Second: failed: Save the source app password first"
[ "$(json 'len(d)' sync --all --max-retries 0)" -eq 3 ] || fail "sync --all --json"
[ "$(json 'd["name"]' account show)" = "Test" ] || fail "sync --all changed the selected account"

echo "PASS"
