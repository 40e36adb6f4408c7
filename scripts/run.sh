#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application with any arguments given
# (files to open, --debug). On a machine with no display it starts developer mode
# instead and prints the address to open.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build
exec ./build/orlenzo "$@"
