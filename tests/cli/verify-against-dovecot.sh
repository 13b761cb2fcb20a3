#!/usr/bin/env bash
# velmora verify against a real Dovecot: complete after a sync; then a row
# removed behind the archive's back, a file gone, a message the server gained
# and one it lost, each listed with its reason; a sync mends what it can.
# Then a Gmail-like layout: the same bytes in All Mail and a label are one
# file on disk, which a snapshot restores with both names and which outlives
# either name.
#   verify-against-dovecot.sh VELMORA_BINARY
set -euo pipefail
velmora=$1
name=cli-verify
# shellcheck source=tests/cli/cli-test-helpers.sh
source "$(dirname "$0")/cli-test-helpers.sh"

start_sample_server 30
use_private_profile
mkdir -p "$HOME" # the Bin is the home trash of this data folder
v account set --name Test --address "$user" --server 127.0.0.1 --port "$port" >/dev/null
"$velmora" password set <"$server/password" >/dev/null || fail "password set"
root=$(json 'd["archiveRoot"]' account show)
v sync >/dev/null

# Runs SQL on the archive's index behind the archive's back.
index() {
  python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); r=c.execute(sys.argv[2]).fetchall(); c.commit(); print("\n".join(str(x[0]) for x in r))' \
    "$root/archive.sqlite" "$1"
}

echo "-- a complete archive"
out=$(v verify)
expect_line "$out" "Archive complete — all $expected server messages are archived"
inbox=$(json '[f for f in d["folders"] if f["folder"] == "INBOX"][0]["serverMessages"]' verify)
expect_line "$out" "INBOX: archived $inbox of $inbox"

echo "-- what the archive lacks, why, and what it keeps"
index "DELETE FROM messages WHERE folder = 'INBOX' AND uid = 2" >/dev/null
rm "$root/$(index "SELECT eml_path FROM messages WHERE folder = 'INBOX' AND uid = 3")"
python3 - "$port" "$user" "$server/password" "$server/ca.pem" <<'PY'
import imaplib, ssl, sys
port, user, password, ca = sys.argv[1:]
imap = imaplib.IMAP4_SSL("127.0.0.1", int(port), ssl_context=ssl.create_default_context(cafile=ca))
imap.login(user, open(password).read().strip())
imap.append("INBOX", None, None, b"Subject: After the sync\r\nMessage-ID: <late@example.test>\r\n\r\nHello\r\n")
imap.select("INBOX")
imap.uid("STORE", "1", "+FLAGS", "(\\Deleted)")
imap.expunge()
PY
out=$(v_status 4 verify)
expect_line "$out" "Archive incomplete — 3 of $expected server messages are not archived"
expect_line "$out" "INBOX: archived $((inbox - 3)) of $inbox; 1 kept, gone from the server"
expect_line "$out" "  UID 2: never fetched"
expect_line "$out" "  UID 3: file missing locally"
expect_line "$out" "  UID $((inbox + 1)): never fetched"
expect_line "$out" "  UID 1: kept, gone from the server"
[ "$(json '[(f["folder"], len(f["missing"])) for f in d["folders"] if f["missing"]]' verify)" = "[('INBOX', 3)]" ] \
  || fail "verify --json: $("$velmora" --json verify)"

echo "-- one folder, by its path or shown name"
out=$(v_status 4 verify --folder INBOX)
[ "$(grep -c ": archived " <<<"$out")" -eq 1 ] || fail "verify --folder INBOX: $out"
out=$(v verify --folder "Reçus spéciaux")
grep -q "^Reçus spéciaux: archived \([0-9]*\) of \1$" <<<"$out" || fail "verify --folder by shown name: $out"
v_status 2 verify --folder "No such folder" >/dev/null

echo "-- a sync fetches what the server still has; verify agrees"
v sync >/dev/null
out=$(v verify)
expect_line "$out" "Archive complete — all $expected server messages are archived"
expect_line "$out" "  UID 1: kept, gone from the server"

echo "-- only a row removed, nothing new on the server: the next sync still finds the gap"
index "DELETE FROM messages WHERE folder = 'INBOX' AND uid = 4" >/dev/null
expect_line "$(v_status 4 verify --folder INBOX)" "  UID 4: never fetched"
grep -q "^Sync complete — 1 new, " <<<"$(v sync)" || fail "the removed row was not fetched again"
expect_line "$(v verify)" "Archive complete — all $expected server messages are archived"

echo "-- the same bytes in All Mail and a label: one file with two names"
python3 - "$port" "$user" "$server/password" "$server/ca.pem" <<'PY'
import imaplib, ssl, sys
port, user, password, ca = sys.argv[1:]
imap = imaplib.IMAP4_SSL("127.0.0.1", int(port), ssl_context=ssl.create_default_context(cafile=ca))
imap.login(user, open(password).read().strip())
message = (b"From: Ann <ann@example.test>\r\nSubject: Boarding pass\r\nMessage-ID: <trip@example.test>\r\n\r\n"
           + b"Seat 12A\r\n" * 5000)
for folder in ('"[Gmail]/All Mail"', "Travel"):
    imap.create(folder)
    imap.append(folder, None, None, message)
PY
disk_before=$(json 'd["diskBytes"]' status)
v sync >/dev/null
all=$(index "SELECT eml_path FROM messages WHERE folder = '[Gmail]/All Mail'")
travel=$(index "SELECT eml_path FROM messages WHERE folder = 'Travel'")
[ "$(stat -c %i "$root/$all")" = "$(stat -c %i "$root/$travel")" ] || fail "the two copies are separate files"
size=$(stat -c %s "$root/$all")
[ "$(json 'd["diskBytes"]' status)" -le $((disk_before + size + 8192)) ] || fail "the disk usage counts the file twice"
snapshot=$(json 'd["snapshot"]' snapshot)
mkdir "$work/restored"
tar -xzf "$snapshot" -C "$work/restored"
[ "$(stat -c %i "$work/restored/$all")" = "$(stat -c %i "$work/restored/$travel")" ] \
  || fail "the snapshot does not restore both names of the one file"
# One name removed behind the archive's back: the other is whole, and the
# next sync fetches the removed one again as a link of it.
rm "$root/$travel"
cmp -s <(python3 -c 'import sys; sys.stdout.buffer.write(b"From: Ann <ann@example.test>\r\nSubject: Boarding pass\r\nMessage-ID: <trip@example.test>\r\n\r\n" + b"Seat 12A\r\n" * 5000)') \
  "$root/$all" || fail "the All Mail copy did not outlive the label's"
v sync >/dev/null
[ "$(stat -c %i "$root/$all")" = "$(stat -c %i "$root/$travel")" ] || fail "the copy fetched again is a separate file"
expect_line "$(v verify)" "Archive complete — all $((expected + 2)) server messages are archived"

echo "PASS"
