#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application. This build has no
# window yet, so it starts developer mode and prints the address to open.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build
exec ./build/orlenzo --serve "${1:-8765}"
