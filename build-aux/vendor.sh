#!/usr/bin/env bash
# Fills an npm cache with every package of the committed lockfiles (the tools, and the
# frameworks the tests compile), so that a build without network installs them with
#   MIREVALE_NPM_CACHE=vendor/npm-cache ./build-aux/install-deps.sh   (npm ci --offline)
# The lockfiles name no download address; npm takes its configured registry.
#   vendor.sh CACHE_FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
cache=$(realpath -m "${1:-vendor/npm-cache}")
mkdir -p "$cache"
for folder in resources/scripts tests/fixtures/processing/frameworks; do
    work=$(mktemp -d)
    cp "$folder/package.json" "$folder/package-lock.json" "$work/"
    [ -f "$folder/.npmrc" ] && cp "$folder/.npmrc" "$work/"
    echo "Caching the packages of $folder/package-lock.json"
    (cd "$work" && npm ci --no-audit --no-fund --loglevel=error --ignore-scripts --cache "$cache")
    # The check that the cache alone is enough.
    rm -rf "$work/node_modules"
    (cd "$work" && npm ci --no-audit --no-fund --loglevel=error --ignore-scripts --offline --cache "$cache")
    rm -rf "$work"
done
echo "npm cache in $cache ($(du -sh "$cache" | cut -f1))"
