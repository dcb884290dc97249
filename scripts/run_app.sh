#!/usr/bin/env bash
# Builds the desktop application on a fresh Debian bookworm machine and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target talvek-zuzav
exec ./build/talvek-zuzav "$@"
