#!/usr/bin/env bash
# Builds everything and runs the whole test suite on a fresh Debian bookworm
# machine: installs missing packages, builds, runs ctest inside a private D-Bus
# session with an unlocked keyring, runs the core tests again under ASan and
# UBSan, then gives every fuzz target a short run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh

JOBS=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$JOBS"

export QT_QPA_PLATFORM=offscreen
dbus-run-session -- bash scripts/ctest_in_session.sh build "$JOBS"

# The core test executables once more under AddressSanitizer and
# UndefinedBehaviorSanitizer.
if [ "${TZ_SKIP_SANITIZERS:-0}" != "1" ]; then
  bash scripts/run_sanitizer_tests.sh
fi

if [ "${TZ_SKIP_FUZZ:-0}" != "1" ]; then
  bash scripts/run_fuzzers.sh "${TZ_FUZZ_SECONDS:-20}"
fi
