#!/usr/bin/env bash
# MIREVALE_SYSTEM_TOOLS: the tools are the system's npm packages, found by node's
# require.resolve from its own module folders (here a fake one on NODE_PATH holding only
# less). Each missing package is named; the staged resources reach the system's package where
# they would reach the bundled one, and keep no link to a package the system lacks.
#   check_system_tools.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

system=$work/system/node_modules
mkdir -p "$system/less/bin"
echo '{"name": "less", "version": "4.0.0", "main": "index.js"}' >"$system/less/package.json"
echo 'module.exports = "system less";' >"$system/less/index.js"
echo 'console.log("system lessc");' >"$system/less/bin/lessc"
export NODE_PATH=$system

missing=$(cd / && node "$source_dir/packaging/bundle.js" check-system "$source_dir/resources/scripts")
case ";$missing;" in *";less;"*) fail "less is there, yet named missing: $missing" ;; esac
for package in sass jshint uglify-js; do
    case ";$missing;" in *";$package;"*) ;; *) fail "$package is not named missing: $missing" ;; esac
done

node "$source_dir/packaging/bundle.js" stage "$source_dir/resources" "$work/stage" --system-tools
scripts=$work/stage/share/mirevale/resources/scripts
[ "$(readlink "$scripts/node_modules/less")" = "$system/less" ] || fail "node_modules/less does not lead to the system's"
[ ! -e "$work/stage/lib" ] || fail "machine code staged though nothing is bundled"
[ -z "$(find "$scripts/node_modules" -mindepth 1 -maxdepth 1 ! -name less)" ] || fail "other packages staged"
[ -z "$(find "$scripts" -xtype l)" ] || fail "links to nothing: $(find "$scripts" -xtype l)"
[ "$(node "$scripts/less/bin/lessc" 2>&1 | tail -1)" = "system lessc" ] ||
    fail "the Less adapter does not run the system's lessc"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "The system's tools are found, the missing ones named"
