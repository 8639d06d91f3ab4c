#!/usr/bin/env bash
# Runs Mirevale's main job on the bundled sample project: builds every file as saving it
# would, then shows the log records the runs left. The first build registers the folder
# (and writes its settings file); later ones reuse the registration.
set -euo pipefail
exe=${1:-build/mirevale}
cd "$(dirname "$0")/.."
echo "== The sample project's files"
"$exe" files sample
echo
echo "== Building the sample project"
status=0
"$exe" build sample || status=$?
echo
echo "== Its log records, newest first"
"$exe" logs sample
exit "$status"
