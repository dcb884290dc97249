#!/usr/bin/env bash
# Builds the core test executables with AddressSanitizer and
# UndefinedBehaviorSanitizer (leak detection on, the first undefined behaviour
# fatal) in build-asan and runs them inside a private D-Bus session with an
# unlocked keyring, as the full test run does. The UI tests are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh

JOBS=${TZ_JOBS:-$(nproc)}
AREAS=(core config security models storage providers services workers scripts)
targets=()
for a in "${AREAS[@]}"; do targets+=("test_$a"); done

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DTZ_BUILD_BENCH=OFF
cmake --build build-asan -j"$JOBS" --target "${targets[@]}"

# Full stacks for allocations, so that leak reports (and the suppressions of
# known third-party leaks) see every frame.
export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan_suppressions.txt"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
pattern="^($(IFS='|'; echo "${AREAS[*]}"))\$"
dbus-run-session -- bash scripts/ctest_in_session.sh build-asan "$JOBS" -R "$pattern"
