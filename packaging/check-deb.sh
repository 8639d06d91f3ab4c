#!/usr/bin/env bash
# make deb's own check of the package it built:
#  - its installed size, printed, under 60 MB;
#  - lintian, which must report no error;
#  - installed with apt as a user would (as root; without root, unpacked into a throwaway
#    root instead), then from /usr: `mirevale --version`, `mirevale build` of the sample
#    project, and the desktop entry (valid, its program and icon installed, the window
#    starting from its Exec line); then `apt remove`, after which nothing of it is left.
#   check-deb.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
id=com.ondrik.mirevale
limit_mb=60
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

echo "== $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Architecture Depends Installed-Size
dpkg-deb -x "$deb" "$work/unpacked"
node "$here/packaging/bundle.js" size "$work/unpacked" | tee "$work/size"
bytes=$(find "$work/unpacked" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
[ "$bytes" -lt $((limit_mb * 1000000)) ] || fail "the installed tree is over $limit_mb MB"

echo "== lintian"
lintian --fail-on error --info "$deb" || fail "lintian reports errors"

# The three checks, with the program at $1/usr/bin.
check_installed() {
    local root=$1
    local exe=$root/usr/bin/mirevale
    local home=$work/home
    mkdir -p "$home"
    local env=(env -u MIREVALE_RESOURCES HOME="$home" XDG_DATA_HOME="$home/data"
               XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
               XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen)
    mkdir -p -m 700 "$home/run"
    "${env[@]}" "$exe" --version | grep -q '^mirevale [0-9]' || fail "mirevale --version"
    rm -rf "$work/sample"
    cp -r "$here/sample" "$work/sample"
    if "${env[@]}" "$exe" build "$work/sample" >"$work/build.log" 2>&1; then
        [ -s "$work/sample/scss/app.css" ] && [ -s "$work/sample/less/site.css" ] ||
            fail "mirevale build wrote no stylesheets"
    else
        cat "$work/build.log"
        fail "mirevale build of the sample project"
    fi
    local desktop=$root/usr/share/applications/$id.desktop
    desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
    local program
    program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [ "$program" = mirevale ] && [ -x "$root/usr/bin/$program" ] || fail "Exec=$program is not the installed program"
    local icon
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "icon $icon is not installed"
    appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >/dev/null ||
        fail "the installed AppStream metadata does not validate"
    # The window opens from the Exec line and keeps running until it is stopped.
    local status=0
    (cd "$work" && "${env[@]}" PATH="$root/usr/bin:$PATH" timeout 5 "$program") >"$work/window.log" 2>&1 || status=$?
    [ "$status" -eq 124 ] || { cat "$work/window.log"; fail "the desktop application exited with $status"; }
    echo "checked: mirevale --version, mirevale build of the sample project, the desktop entry"
}

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "== apt install $(basename "$deb")"
    if dpkg-query -W -f='${Status}' mirevale 2>/dev/null | grep -q 'install ok installed'; then
        fail "a mirevale package is already installed; remove it first"
    else
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
            { cat "$work/apt.log"; fail "apt install"; }
        if dpkg-query -W -f='${Status}' mirevale 2>/dev/null | grep -q 'install ok installed'; then
            [ "$(command -v mirevale)" = /usr/bin/mirevale ] || fail "mirevale is not /usr/bin/mirevale on the PATH"
            check_installed ""
            dpkg -L mirevale >"$work/files"
            echo "== apt remove mirevale"
            DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq mirevale >"$work/apt.log" 2>&1 ||
                { cat "$work/apt.log"; fail "apt remove"; }
            left=""
            while read -r path; do
                if [ -e "$path" ] && [ ! -d "$path" ]; then left+="$path "; fi
            done <"$work/files"
            for folder in /usr/share/mirevale /usr/lib/mirevale /usr/share/doc/mirevale; do
                [ ! -e "$folder" ] || left+="$folder "
            done
            [ -z "$left" ] || fail "left after apt remove: $left"
            status=$(dpkg-query -W -f='${db:Status-Abbrev}' mirevale 2>/dev/null || true)
            [ -z "$status" ] || [ "${status:0:2}" = "un" ] || fail "dpkg still knows mirevale ($status)"
        fi
    fi
else
    echo "== not root: checking the package unpacked into a throwaway root"
    check_installed "$work/unpacked"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "The package passes lintian, installs, runs and removes cleanly"
