#!/usr/bin/env bash
# Installs what building, testing and running Mirevale needs on Debian 12, skipping what is
# already there: Debian packages (with sudo when not root) and the pinned npm tools.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    cmake ninja-build ccache g++ pkg-config clang-format
    qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-svg-dev libqt6sql6-sqlite
    python3 python3-jinja2
    sqlite3 dbus
    chromium firefox-esr
    appstream desktop-file-utils help2man
)
# `make deb` also checks its package and reads the libraries it links.
if [ "${MIREVALE_PACKAGING:-0}" = 1 ]; then
    packages+=(lintian dpkg-dev file)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

# Node may come from elsewhere than Debian (it brings its own npm); take Debian's only when absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages come from committed lockfiles and are installed again whenever a lockfile
# changes. They are plain JavaScript, so no package's install script is run.
npm_install() {
    local folder=$1 what=$2
    [ -f "$folder/package-lock.json" ] || return 0
    local stamp="$folder/node_modules/.package-lock.json"
    if [ ! -f "$stamp" ] || [ "$folder/package-lock.json" -nt "$stamp" ]; then
        echo "Installing $what (npm ci)"
        # From the cache that `make vendor` filled, without a network, when there is one.
        local offline=()
        [ -n "${MIREVALE_NPM_CACHE:-}" ] && offline=(--offline --cache "$(realpath "$MIREVALE_NPM_CACHE")")
        (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error --ignore-scripts "${offline[@]}")
        touch "$stamp"
    fi
}

# The pinned tool versions need node 18.
if ! node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 18 ? 0 : 1)'; then
    echo "Warning: node $(node --version) is older than 18; the stylesheet tools may fail." >&2
fi
npm_install resources/scripts "the stylesheet and script tools"
# Published stylesheet sources that the build tests compile (those tests skip without them).
npm_install tests/fixtures/processing/frameworks "the stylesheet frameworks the tests compile"
# The peers that the benchmarks measure beside Mirevale (browser-sync, Vite), for `make bench` only.
if [ "${MIREVALE_BENCH_PEERS:-0}" = 1 ]; then
    npm_install bench/peers "the tools the benchmarks compare with"
fi
