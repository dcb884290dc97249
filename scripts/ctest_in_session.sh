#!/usr/bin/env bash
# Runs inside dbus-run-session: starts a private gnome-keyring whose fresh
# "login" keyring (the default collection) is created and unlocked with an
# empty password, checks that the secret service stores and returns an entry,
# then runs ctest (further arguments go to ctest) with
# TZ_REQUIRE_SECRET_SERVICE=1, so that the credential-store tests fail rather
# than skip. Nothing of the user's own keyring or runtime directory is used.
set -euo pipefail
BUILD=${1:-build}
JOBS=${2:-$(nproc)}
shift $(( $# < 2 ? $# : 2 ))

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "ctest_in_session.sh: run it inside dbus-run-session" >&2
  exit 2
fi

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
# The keyring daemon finds other daemons through XDG_RUNTIME_DIR and keeps its
# keyrings under XDG_DATA_HOME: both private to this run.
export XDG_RUNTIME_DIR="$SCRATCH/runtime"
export XDG_DATA_HOME="$SCRATCH/data"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_DATA_HOME"
# A service the bus starts on demand sees the same private directories.
dbus-update-activation-environment XDG_RUNTIME_DIR XDG_DATA_HOME

# --unlock reads the login keyring's password from standard input and creates
# the keyring when it does not exist; --start then registers the secret service
# on the session bus.
eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets)"
eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)"

probe() {
  printf 'probe-value' | secret-tool store --label="ctest probe" tz-ctest-probe 1 &&
    [ "$(secret-tool lookup tz-ctest-probe 1)" = "probe-value" ] &&
    secret-tool clear tz-ctest-probe 1
}
if ! probe; then
  echo "ctest_in_session.sh: the secret service does not store entries in its default collection" >&2
  exit 1
fi
echo "ctest_in_session.sh: secret service ready (default collection unlocked)"
# The credential-store tests fail instead of skipping when they find no
# secret service here.
export TZ_REQUIRE_SECRET_SERVICE=1

ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" "$@"
