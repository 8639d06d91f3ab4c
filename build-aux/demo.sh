#!/usr/bin/env bash
# Runs Mirevale's main job on the bundled sample project.
set -euo pipefail
exe=${1:-build/mirevale}
cd "$(dirname "$0")/.."
echo "== The sample project's files"
"$exe" files sample
