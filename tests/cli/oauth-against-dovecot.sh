#!/usr/bin/env bash
# OAuth 2.0 sign-in end to end: the test provider on 127.0.0.1 hands out
# short-lived tokens and Dovecot asks it about each one. The device flow with
# the test approving the code, the browser flow with the test as the browser,
# an access token that expires while a sync is cut off (renewed, nothing
# lost), a revoked sign-in ("Sign in again", the provider asked once), and
# no token anywhere on disk, in a command line or in the output.
#   oauth-against-dovecot.sh VELMORA_BINARY
set -euo pipefail
velmora=$1
name=cli-oauth
# shellcheck source=tests/cli/cli-test-helpers.sh
source "$(dirname "$0")/cli-test-helpers.sh"
export PATH="$PATH:/usr/sbin:/sbin" # doveadm

start_oauth_provider --access-lifetime 3
start_sample_server 1
"$repo/scripts/sample-mailbox" --host 127.0.0.1 --port "$port" --user oauth@example.test \
  --password-file "$server/password" --ca "$server/ca.pem" --count 600 --digests "$work/oauth.sha256" >/dev/null
keyring_files=${XDG_DATA_HOME:-$HOME/.local/share}
use_private_profile
outputs="$work/outputs"
mkdir -p "$outputs"
# Every command's output is kept, to be searched for tokens at the end.
o() { v "$@" | tee -a "$outputs/all"; }
o_status() { v_status "$@" | tee -a "$outputs/all"; }
stat_of() { curl -sS "$oauth_url/stats" | python3 -c "import json,sys; d=json.load(sys.stdin); print($1)"; }

o account set --name OAuth --address oauth@example.test --server 127.0.0.1 --port "$port" \
  --auth oauth2 --provider generic --client-id velmora-test --authorization-endpoint "$oauth_url/authorize" \
  --token-endpoint "$oauth_url/token" --device-endpoint "$oauth_url/device" --scope "imap offline_access" >/dev/null
root=$(json 'd["archiveRoot"]' account show)

echo "-- not signed in yet"
out=$(o account show)
grep -qF "Not signed in with your provider" <<<"$out" || fail "account show: $out"
out=$(o_status 1 sync)
expect_line "$out" "velmora: Not signed in with your provider (velmora account login)"

echo "-- the device flow, approved by the test"
"$velmora" account login --code >"$outputs/login.out" 2>"$outputs/login.err" </dev/null &
login=$!
code=""
for _ in $(seq 100); do
  code=$(sed -n 's/^and enter the code //p' "$outputs/login.err")
  [ -n "$code" ] && break
  sleep 0.1
done
[ -n "$code" ] || fail "no code shown: $(cat "$outputs/login.err")"
grep -qF "To sign in, visit $oauth_url/device/verify" "$outputs/login.err" || fail "no address: $(cat "$outputs/login.err")"
curl -sS -o /dev/null "$oauth_url/device/approve?user_code=$code"
wait $login || fail "account login --code: $(cat "$outputs/login.err")"
expect_line "$(cat "$outputs/login.out")" "Signed in with your provider"
[ -n "$(secret-tool lookup service org.velmora.Velmora account oauth2:oauth@example.test)" ] ||
  fail "no refresh token in the keyring"

echo "-- a sync signs in with a token"
out=$(o sync)
expect_line "$out" "Sync complete — $(wc -l <"$work/oauth.sha256") new, 0 already archived"
find "$root/messages" -name '*.eml' -type f -exec sha256sum {} + | cut -d' ' -f1 | sort >"$work/archived.sha256"
diff -q "$work/oauth.sha256" "$work/archived.sha256" >/dev/null || fail "archived .eml files differ from the server's"

echo "-- the browser flow, the test playing the browser"
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
# Follows the sign-in address to the redirect, as a person approving it would.
curl -sS -L -o /dev/null "\$1" >>"$work/browser.log" 2>&1 &
EOF
chmod +x "$work/bin/xdg-open"
before=$(stat_of 'd["token"]["authorization_code"]')
out=$(DISPLAY=:99 PATH="$work/bin:$PATH" o account login)
expect_line "$out" "Signed in with your provider"
[ "$(stat_of 'd["token"]["authorization_code"]')" -eq $((before + 1)) ] || fail "no code exchanged"
out=$(o account show)
grep -qF "Signed in with your provider" <<<"$out" || fail "account show: $out"

echo "-- the access token expires while a sync is cut off"
"$repo/scripts/sample-mailbox" --host 127.0.0.1 --port "$port" --user oauth@example.test \
  --password-file "$server/password" --ca "$server/ca.pem" --count 600 --digests "$work/more.sha256" >/dev/null
refreshes=$(stat_of 'd["token"]["refresh_token"]')
archived() { find "$root/messages" -name '*.eml' -type f | wc -l; }
before=$(archived)
"$velmora" sync >"$outputs/cut.out" 2>"$outputs/cut.err" </dev/null &
sync=$!
for _ in $(seq 500); do
  [ "$(archived)" -gt "$before" ] && break
  sleep 0.02
done
kill -STOP $sync
ps -o args= --ppid $sync -p $sync >>"$outputs/argv"
sleep 4 # longer than the token lives
doveadm -c "$server/dovecot.conf" kick oauth@example.test >/dev/null
kill -CONT $sync
wait $sync || fail "the cut sync failed: $(cat "$outputs/cut.err")"
grep -qF "Sync paused" "$outputs/cut.err" || fail "the sync was not cut: $(cat "$outputs/cut.err")"
[ "$(stat_of 'd["token"]["refresh_token"]')" -ge $((refreshes + 2)) ] || fail "the token was not renewed"
sort "$work/oauth.sha256" "$work/more.sha256" >"$work/all.sha256"
find "$root/messages" -name '*.eml' -type f -exec sha256sum {} + | cut -d' ' -f1 | sort >"$work/archived.sha256"
diff -q "$work/all.sha256" "$work/archived.sha256" >/dev/null || fail "messages were lost"

echo "-- a revoked sign-in: Sign in again, and no retries"
refresh=$(secret-tool lookup service org.velmora.Velmora account oauth2:oauth@example.test)
curl -sS -o /dev/null -d "token=$refresh" "$oauth_url/revoke"
failures=$(stat_of 'd["refresh_failures"]')
out=$(o_status 3 sync)
grep -qF "Sign in again" <<<"$out" || fail "sync after revocation: $out"
out=$(o_status 3 sync)
expect_line "$out" "velmora: Sign in again with your provider (velmora account login)"
out=$(o account show)
grep -qF "Sign in again with your provider" <<<"$out" || fail "account show: $out"
[ "$(stat_of 'd["refresh_failures"]')" -eq $((failures + 1)) ] || fail "the provider was asked more than once"

echo "-- no token in a file, a command line or the output"
cat "$outputs"/* >"$work/said"
while read -r token; do
  [ -n "$token" ] || continue
  if grep -rlF --exclude=issued-tokens -- "$token" "$work" "$keyring_files" 2>/dev/null; then
    fail "a token was written to the file(s) above"
  fi
done <"$work/oauth/issued-tokens"
echo "OK"
