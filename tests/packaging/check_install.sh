#!/usr/bin/env bash
# Installs a build into a throwaway prefix and checks what a package would hold: plain
# permissions, no machine code under share/, nothing of the npm tree that never runs, one
# application id across desktop entry, icons and AppStream metadata, a licence notice naming
# every tool, and an installed Mirevale that builds the sample project on its own; then
# uninstalls from the manifest and checks that nothing is left.
#   check_install.sh SOURCE_DIR BUILD_DIR desktop|headless
set -euo pipefail
source_dir=$1
build_dir=$2
kind=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
# The manifest is the build folder's; keep it apart from the user's own installs.
mv "$build_dir/install_manifest.txt" "$work/manifest.txt"

id=com.ondrik.mirevale
share=$prefix/share

odd=$(find "$prefix" ! -type l \( -type d ! -perm 755 -o -type f ! -perm 644 ! -perm 755 \) | sed -n 1,5p)
[ -z "$odd" ] || fail "paths neither 0644 nor 0755: $odd"

elf=$(find "$share" -type f -print0 | python3 -c '
import sys
for path in sys.stdin.buffer.read().split(b"\0"):
    if path and open(path, "rb").read(4) == b"\x7fELF":
        print(path.decode())' | sed -n 1,5p)
[ -z "$elf" ] || fail "machine code under share/: $elf"
[ -d "$prefix/lib/mirevale/node_modules" ] || fail "no lib/mirevale/node_modules"

pruned=$(find "$share/mirevale" \( -type d \( -name test -o -name tests -o -name docs -o -name example -o -name examples \) \
            -o -type f \( -name '.*' -o -name '*.md' -o -name '*.ts' -o -name '*.map' -o -name '*.html' -o -name '*.htm' \) \) \
            -path '*/node_modules/*' | sed -n 1,5p)
[ -z "$pruned" ] || fail "left in the npm tree: $pruned"

if [ "$kind" = desktop ]; then
    desktop=$share/applications/$id.desktop
    [ -f "$desktop" ] || fail "no $desktop"
    grep -qx "Icon=$id" "$desktop" || fail "the desktop entry's icon is not $id"
    [ -f "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon $id.svg"
    [ -f "$share/icons/hicolor/48x48/apps/$id.png" ] || fail "no 48x48 icon $id.png"
    metainfo=$share/metainfo/$id.metainfo.xml
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $id.desktop"
fi
[ -f "$share/man/man1/mirevale.1.gz" ] || fail "no manual page"

notice=$share/doc/mirevale/THIRD-PARTY
[ -f "$share/doc/mirevale/LICENSE" ] || fail "no LICENSE"
for package in $(node -e 'console.log(Object.keys(require(process.argv[1]).dependencies).join(" "))' \
                     "$source_dir/resources/scripts/package.json"); do
    # The JavaScript build of Sass is left out where the Dart VM is bundled.
    [ "$package" = sass ] && [ -d "$prefix/lib/mirevale/node_modules/sass-embedded-linux-x64" ] && continue
    grep -q "^  $package [0-9]" "$notice" || fail "THIRD-PARTY does not list $package"
done

NODE_PATH="$prefix/lib/mirevale/node_modules" node "$(dirname "$0")/tools_run.js" \
    "$share/mirevale/resources/scripts" || fail "a bundled tool does not run from the installed tree"

# This build's executable is not the package's (stripped, without sanitizers): measured apart.
node "$source_dir/packaging/bundle.js" size "$share" "$prefix/lib"
node "$source_dir/packaging/bundle.js" size "$prefix/bin"

# The installed executable finds its tools by itself, the Dart VM in lib/ among them.
mkdir -p "$work/home"
cp -r "$source_dir/sample" "$work/sample"
run() {
    env -u MIREVALE_RESOURCES HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
        XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" \
        ASAN_OPTIONS=detect_leaks=0 "$prefix/bin/mirevale" "$@"
}
run --version | grep -q "^mirevale " || fail "mirevale --version"
# The manual page has an entry for every command the overview lists.
manual=$(gzip -dc "$share/man/man1/mirevale.1.gz")
for command in $(run --help | sed -n '/^Commands:/,$s/^  \([a-z]\+\).*/\1/p'); do
    grep -qx ".B $command" <<<"$manual" || fail "the manual page has no entry for $command"
done
if run build "$work/sample" >"$work/build.log" 2>&1; then
    [ -s "$work/sample/scss/app.css" ] || fail "the installed build wrote no scss/app.css"
else
    cat "$work/build.log"
    fail "the installed mirevale could not build the sample project"
fi

cmake -DMANIFEST="$work/manifest.txt" -P "$source_dir/cmake/uninstall.cmake" >/dev/null
left=$(find "$prefix" -mindepth 1 | sed -n 1,5p)
[ -z "$left" ] || fail "left after uninstalling: $left"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "The installed tree holds what runs, and uninstalls cleanly"
