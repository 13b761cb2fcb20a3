# Shared by the velmora command's end-to-end scripts; source it after setting
# `velmora` (the binary) and `name` (a word for the work folder). It makes
# $work under /tmp, so Dovecot's unprivileged processes can reach it wherever
# the checkout is, stops the server in $server and removes $work on exit.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "/tmp/velmora-$name-XXXXXX")
chmod 0755 "$work"
server="$work/dovecot"

cleanup() {
  "$repo/scripts/dovecot-test-server" stop "$server" || true
  stop_oauth_provider
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
# Starts the test's Dovecot with COUNT sample messages (more with its other
# arguments) and sets port, user, and expected: the number of copies
# appended, whose digests are in $work/expected.sha256.
start_sample_server() { # start_sample_server COUNT [SAMPLE-MAILBOX-ARGS...]
  local count=$1
  shift
  "$repo/scripts/dovecot-test-server" start "$server"
  port=$(cat "$server/port")
  user=$(cat "$server/user")
  "$repo/scripts/sample-mailbox" --host 127.0.0.1 --port "$port" --user "$user" --password-file "$server/password" \
    --ca "$server/ca.pem" --count "$count" --digests "$work/expected.sha256" "$@" >/dev/null
  expected=$(wc -l <"$work/expected.sha256")
  export SSL_CERT_FILE="$server/ca.pem"
}
# Settings, archive and home inside $work, and no desktop to reach.
use_private_profile() {
  export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" HOME="$work/home"
  unset DISPLAY WAYLAND_DISPLAY
}
# Runs velmora with no input; a failure shows what it printed.
v() {
  local output status=0
  output=$("$velmora" "$@" 2>&1 </dev/null) || status=$?
  [ $status -eq 0 ] || fail "velmora $* exited with $status: $output"
  printf '%s\n' "$output"
}
# The same, expecting the given exit status.
v_status() {
  local expected=$1 output status=0
  shift
  output=$("$velmora" "$@" 2>&1 </dev/null) || status=$?
  [ $status -eq "$expected" ] || fail "velmora $* exited with $status, not $expected: $output"
  printf '%s\n' "$output"
}
# A Python expression over the JSON output `d` of a command.
json() { # json PYTHON-EXPRESSION-ON-d VELMORA-ARGS...
  local expression=$1
  shift
  "$velmora" --json "$@" </dev/null | python3 -c "import json,sys; d=json.load(sys.stdin); print($expression)"
}
expect_line() { # expect_line OUTPUT TEXT
  grep -qxF -- "$2" <<<"$1" || fail "expected the line '$2' in: $1"
}
# Starts the test OAuth provider in $work/oauth, granting oauth@example.test
# (whose mailbox also takes the usual password, for sample-mailbox), and sets
# oauth_port and oauth_url. A Dovecot started after it accepts its tokens.
start_oauth_provider() { # start_oauth_provider [PROVIDER-ARGS...]
  local dir="$work/oauth"
  mkdir -p "$dir"
  rm -f "$dir/port"  # from an earlier provider, which would look like this one ready
  "$repo/tests/support/oauth/oauth-test-provider.py" "$dir" --user oauth@example.test "$@" \
    >"$dir/provider.log" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do
    [ -s "$dir/port" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the OAuth provider exited: $(cat "$dir/provider.log")"
    sleep 0.1
  done
  [ -s "$dir/port" ] || { kill "$pid" 2>/dev/null || true; fail "the OAuth provider did not start within 10 s"; }
  oauth_port=$(cat "$dir/port")
  oauth_url="http://127.0.0.1:$oauth_port"
  export VELMORA_OAUTH_INTROSPECTION_URL="$oauth_url/introspect"
}
# Called by cleanup; does nothing when no provider was started.
stop_oauth_provider() {
  local pidfile="$work/oauth/pid"
  [ -f "$pidfile" ] || return 0
  kill "$(cat "$pidfile")" 2>/dev/null || true
  rm -f "$pidfile"
}
