#!/usr/bin/env bash
# Command 1: installs what is missing, builds, and opens the viewer on the
# demo model (or on the model given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
model="${1:-build/release/demo/demo.ski}"
exec build/release/tessaro "$model"
