#!/usr/bin/env bash
# Runs inside dbus-run-session: starts gnome-keyring (unlocked with an empty
# password read from standard input) so the secret-service tests have a real
# store, then runs ctest.
set -euo pipefail
BUILD=${1:-build}
JOBS=${2:-$(nproc)}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
export HOME_FOR_KEYRING=$(mktemp -d)
# gnome-keyring keeps its files under XDG_DATA_HOME; keep it away from the user's.
export XDG_DATA_HOME="$HOME_FOR_KEYRING/.local/share"
mkdir -p "$XDG_DATA_HOME"
if command -v gnome-keyring-daemon >/dev/null; then
  eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true
fi
ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS"
