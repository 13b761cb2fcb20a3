#!/usr/bin/env bash
# Pruning and maintenance through the velmora binary on an archive synced from a
# real Dovecot: delete to the Bin with a snapshot, put a file back, marks and
# protection, .eml import, date repair, analysis, export and import into a
# fresh installation, move, and clearing with and without the files.
#   maintenance-against-dovecot.sh VELMORA_BINARY
set -euo pipefail
velmora=$1
name=maintenance-test
source "$(dirname "$0")/cli-test-helpers.sh"

# Runs velmora expecting the exit status $1.
expect_prefix() { # expect_prefix OUTPUT TEXT
  grep -qF -- "$2" <<<"$1" || fail "expected '$2' in: $1"
}
count_messages() { json 'len(d)' list --limit 0; }

start_sample_server 30
# The Bin is the home trash of this data folder; HOME on the same volume keeps GIO there.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" HOME="$work/home"
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY
bin="$XDG_DATA_HOME/Trash"

umask 022 # the usual umask: the archive must still be private
v account set --name Test --address "$user" --server 127.0.0.1 --port "$port" >/dev/null
"$velmora" password set <"$server/password" >/dev/null
v sync >/dev/null
root=$(json 'd["archiveRoot"]' account show)
total=$(count_messages)
[ "$total" -gt 10 ] || fail "only $total messages synced"

echo "-- delete two messages: Bin, soft-deleted rows, snapshot"
# Two messages without other folder copies, so exactly their two files go.
json '"\n".join([m["id"] + " " + m["emlPath"] for m in d if [x.get("deduplicationKey") for x in d].count(m.get("deduplicationKey")) == 1 and "emlPath" in m][:2])' \
  list --limit 0 >"$work/victims"
[ "$(wc -l <"$work/victims")" -eq 2 ] || fail "no two single-copy messages"
read -r id1 path1 < <(sed -n 1p "$work/victims")
read -r id2 path2 < <(sed -n 2p "$work/victims")
digest1=$(sha256sum "$path1" | cut -d' ' -f1)
digest2=$(sha256sum "$path2" | cut -d' ' -f1)
out=$(v_status 2 delete "$id1" "$id2")
expect_prefix "$out" "confirm on a terminal or pass --yes"
[ -f "$path1" ] || fail "a refused delete removed a file"
out=$(v delete --yes "$id1" "$id2")
expect_prefix "$out" "2 messages moved to the Bin; a new snapshot was saved; snapshot: snapshot-"
[ ! -e "$path1" ] && [ ! -e "$path2" ] || fail "deleted files are still in the archive"
binned=$(sha256sum "$bin"/files/* | cut -d' ' -f1)
grep -qx "$digest1" <<<"$binned" && grep -qx "$digest2" <<<"$binned" || fail "deleted files are not in the Bin"
for path in "$path1" "$path2"; do
  deleted=$(sqlite3 "$root/archive.sqlite" "SELECT deleted_at IS NOT NULL FROM messages WHERE eml_path = '${path#"$root"/}'")
  [ "$deleted" = 1 ] || fail "row of $path is not soft-deleted: '$deleted'"
done
[ "$(count_messages)" -eq $((total - 2)) ] || fail "deleted messages are still listed"
snapshot=$(json 'd[0]["path"]' snapshots)
kept=$(json '[m["emlPath"] for m in d if "emlPath" in m][0]' list --limit 0)
for private in "$root:700" "$root/archive.sqlite:600" "$snapshot:600" "$(dirname "$kept"):700" "$kept:600" \
    "$XDG_CONFIG_HOME/velmora/settings.json:600"; do
  mode=$(stat -c %a "${private%:*}")
  [ "$mode" = "${private##*:}" ] || fail "${private%:*} has mode $mode, not ${private##*:}"
done
python3 - "$snapshot" "$path1" "$path2" "$root" <<'EOF' || fail "the snapshot does not hold the deleted messages"
import sys, tarfile
snapshot, root = sys.argv[1], sys.argv[4]
names = set(tarfile.open(snapshot).getnames())
for path in sys.argv[2:4]:
    assert "./messages/" + path[len(root) + len("/messages/"):] in names, path
EOF
out=$(v delete --yes "$(json 'd[0]["id"]' list --limit 1)")
expect_prefix "$out" " messages moved to the Bin; the existing snapshot was kept unchanged"
[ "$(json 'len(d)' snapshots)" -eq 1 ] || fail "the existing snapshot was not kept"
total=$(count_messages)

echo "-- a file put back from the Bin is listed again"
trashed=$(grep -l "^Path=$path1\$" "$bin"/info/*.trashinfo)
mv "$bin/files/$(basename "$trashed" .trashinfo)" "$path1"
rm "$trashed"
out=$(v list --limit 0)
grep -qF "$id1" <<<"$out" || fail "restored message is not listed"
[ "$(count_messages)" -eq $((total + 1)) ] || fail "restore changed other messages"

echo "-- marks, protection and a protected delete"
id3=$(json '[m["id"] for m in d if m["id"] != "'"$id1"'"][0]' list --limit 0)
out=$(v mark "$id1" "$id3")
expect_line "$out" "2 messages marked for deletion"
v protect "$id1" >/dev/null
out=$(v unmark "$id3")
expect_line "$out" "0 messages marked for deletion"
out=$(v mark "$id1")
expect_line "$out" "0 messages marked for deletion; 1 protected messages were not marked"
v_status 1 delete --yes "$id1" >/dev/null
v_status 2 delete --yes "$id2" >/dev/null # already in the Bin
# An email with one protected folder copy is protected as a whole.
json '"\n".join(m["id"] + " " + m["emlPath"] for m in d if "emlPath" in m and m.get("deduplicationKey") == [x.get("deduplicationKey") for x in d if [y.get("deduplicationKey") for y in d].count(x.get("deduplicationKey")) > 1 and x.get("deduplicationKey")][0])' \
  list --limit 0 >"$work/copies"
read -r copyA pathA < <(sed -n 1p "$work/copies")
read -r copyB pathB < <(sed -n 2p "$work/copies")
[ -n "$copyB" ] || fail "no email with two folder copies"
v protect "$copyA" >/dev/null
out=$(v_status 1 delete --yes "$copyB")
expect_prefix "$out" "Nothing was deleted: the chosen messages are protected"
[ -f "$pathA" ] && [ -f "$pathB" ] || fail "a copy of a protected email was deleted"

echo "-- a missing file blocks nothing"
read -r lostID lostPath < <(json '"\n".join(m["id"] + " " + m["emlPath"] for m in d if "emlPath" in m and m["id"] not in ("'"$id1"'", "'"$copyA"'", "'"$copyB"'"))' list --limit 0)
rm "$lostPath"
[ "$(json 'd["missingFiles"]' status)" -eq 1 ] || fail "status does not count the missing file"
expect_line "$(v status)" "Missing: 1 indexed message files are not in the archive"
out=$(v snapshot)
expect_prefix "$out" "Snapshot created; snapshot: snapshot-"
out=$(v delete --yes "$lostID")
expect_prefix "$out" "1 messages moved to the Bin"
[ "$(json 'd["missingFiles"]' status)" -eq 0 ] || fail "the row of the missing file was not pruned"

echo "-- import-eml, date repair, analysis, snapshots"
printf 'From: Hand <hand@made.example>\r\nSubject: Hand-made message\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nHi\r\n' \
  >"$work/hand.eml"
printf 'not mail\n' >"$work/notes.txt"
out=$(v import-eml "$work/hand.eml")
expect_line "$out" "Imported Hand-made message"
out=$(v_status 1 import-eml "$work/notes.txt")
expect_prefix "$out" "Skipped 1 file — only .eml files can be imported"
# Escape sequences from mail are shown escaped, never sent to the terminal.
printf 'From: Esc <esc@esc.example>\r\nSubject: Clip \033]52;c;aGk=\007 board \302\233 31m\r\nDate: Mon, 1 Jan 2024 11:00:00 +0000\r\n\r\nBody \033[2J cleared\rover\r\n' \
  >"$work/escapes.eml"
out=$(v import-eml "$work/escapes.eml")
escaped=$(json '[m["id"] for m in d if m["sender"].startswith("Esc")][0]' list --limit 0)
out="$out$(v list --limit 0)$(v show "$escaped")"
case "$out" in *$'\033'*|*$'\302\233'*) fail "a control character from mail reached the terminal: $out" ;; esac
for shown in 'Clip \x1b]52;c;aGk=\x07 board \u009b 31m' 'Body \x1b[2J cleared'; do
  case "$out" in *"$shown"*) ;; *) fail "expected '$shown' in: $out" ;; esac
done
total=$(count_messages)
out=$(v repair-dates)
expect_line "$out" "Email dates are already correct"
out=$(v analysis)
expect_prefix "$out" "Top 20 sender domains (Most messages)"
expect_prefix "$out" "Suggested delete candidates (page 1 of"
matching=$(json 'd["summary"]["matchingEmails"]' analysis --domain made.example --rank-by storage)
[ "$matching" -eq 1 ] || fail "analysis --domain made.example matched $matching"
v_status 2 analysis --size-band huge >/dev/null
out=$(v snapshot)
expect_prefix "$out" "Snapshot created; snapshot: snapshot-"
[ "$(json 'len(d)' snapshots)" -eq 3 ] || fail "expected three snapshots"
out=$(v reveal-snapshots)
expect_line "$out" "$root/snapshots"

echo "-- export, then import into a fresh installation"
mkdir "$work/exports"
package=$(json 'd["package"]' export "$work/exports")
[ -f "$package/manifest.json" ] || fail "no package at $package"
ids=$(json '"\n".join(sorted(m["id"] for m in d))' list --limit 0)
# The folder given to export stands for the one package in it.
out=$(XDG_CONFIG_HOME="$work/fresh/config" XDG_DATA_HOME="$work/fresh/data" v import-archive "$work/exports")
expect_line "$out" "Archive imported for Test"
imported=$(XDG_CONFIG_HOME="$work/fresh/config" XDG_DATA_HOME="$work/fresh/data" \
  json '"\n".join(sorted(m["id"] for m in d))' list --limit 0)
[ "$ids" = "$imported" ] || fail "the imported archive lists other messages"

echo "-- move the archive and keep using it"
mkdir "$work/disk"
base=$(json 'd["location"]' location)
out=$(v move-archive "$work/disk")
expect_line "$out" "Archive moved and verified at $work/disk/Velmora Archive. The original was retained."
out=$(v location)
expect_line "$out" "$work/disk/Velmora Archive"
[ -f "$root/archive.sqlite" ] || fail "the original was not retained"
[ "$(count_messages)" -eq "$total" ] || fail "the moved archive lists other messages"
out=$(v_status 1 move-archive "$work/disk")
expect_prefix "$out" "Could not move archive: The selected destination is already the active archive."
moved_root=$(json 'd["archiveRoot"]' account show)
[ "$moved_root" != "$root" ] && [[ $moved_root == "$work/disk/Velmora Archive/"* ]] || fail "root $moved_root"
# The messages deleted above are still on the server: the sync brings them
# back, into the moved archive.
before=$(find "$moved_root/messages" -name '*.eml' | wc -l)
out=$(v sync)
new=$(sed -n 's/^Sync complete — \([0-9]*\) new, .*/\1/p' <<<"$out")
[ -n "$new" ] && [ "$new" -ge 2 ] || fail "sync after the move: $out"
[ "$(find "$moved_root/messages" -name '*.eml' | wc -l)" -eq $((before + new)) ] \
  || fail "the sync did not write into the moved archive"

echo "-- clear without and with the files"
out=$(v_status 2 clear)
expect_prefix "$out" "confirm on a terminal or pass --yes"
out=$(v clear --yes)
expect_prefix "$out" "Database cleared; local email files retained; snapshot: snapshot-"
out=$(v list)
expect_line "$out" "No emails archived"
[ -d "$moved_root/messages" ] || fail "clearing the index removed the files"
out=$(v clear --files --yes)
expect_prefix "$out" "Archive cleared; local email files moved to the Bin; snapshot: snapshot-"
[ ! -e "$moved_root/messages" ] || fail "the messages folder is still there"
ls "$bin/files" | grep -qx "messages" || fail "the messages folder is not in the Bin"

echo "PASS"
