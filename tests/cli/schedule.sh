#!/usr/bin/env bash
# `velmora schedule`: the units it writes pass systemd-analyze verify, and it
# drives systemctl --user as it should (a stand-in systemctl records the calls:
# a test has no user manager to start timers in, and must not touch a real one).
#   schedule.sh VELMORA_BINARY
set -euo pipefail
velmora=$1
name=cli-schedule
# shellcheck source=tests/cli/cli-test-helpers.sh
source "$(dirname "$0")/cli-test-helpers.sh"
use_private_profile

mkdir -p "$work/bin"
cat >"$work/bin/systemctl" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$CALLS"
case "$*" in
  "--user is-enabled velmora-sync.timer") echo enabled ;;
  "--user show velmora-sync.timer"*) printf 'NextElapseUSecRealtime=Mon 2026-12-14 02:00:00 UTC\nLastTriggerUSec=n/a\n' ;;
  "--user show velmora-sync.service"*) echo "Result=success" ;;
  "--user disable"*) [ -z "${REFUSE:-}" ] || { echo "Failed to connect to bus: No medium found" >&2; exit 1; } ;;
esac
FAKE
chmod +x "$work/bin/systemctl"
export PATH="$work/bin:$PATH" CALLS="$work/calls"

echo "-- enable writes the units for this binary and starts the timer"
out=$(v schedule enable)
grep -qF "Hourly sync of every account enabled (velmora-sync.timer)" <<<"$out" || fail "enable: $out"
units="$XDG_CONFIG_HOME/systemd/user"
grep -qxF "ExecStart=$(readlink -f "$velmora") sync --all" "$units/velmora-sync.service" || fail "ExecStart: $(cat "$units/velmora-sync.service")"
grep -qxF "Persistent=true" "$units/velmora-sync.timer" || fail "timer: $(cat "$units/velmora-sync.timer")"
printf -- '--user daemon-reload\n--user enable --now velmora-sync.timer\n' | diff - "$CALLS" >/dev/null \
  || fail "systemctl calls: $(cat "$CALLS")"

echo "-- the units pass systemd-analyze verify"
mkdir -m 700 "$work/runtime"
verified=$(XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user verify --man=no \
  "$units/velmora-sync.service" "$units/velmora-sync.timer" 2>&1) || fail "verify: $verified"
[ -z "$verified" ] || fail "verify warns: $verified"

echo "-- status and disable"
out=$(v schedule status)
expect_line "$out" "Hourly sync enabled"
expect_line "$out" "Next run: Mon 2026-12-14 02:00:00 UTC"
[ "$(json 'd["enabled"]' schedule status)" = "True" ] || fail "status --json"
out=$(v schedule disable)
expect_line "$out" "Hourly sync disabled"
out=$(REFUSE=1 v_status 1 schedule disable)
expect_line "$out" "velmora: systemctl --user disable failed: Failed to connect to bus: No medium found"

echo "PASS"
