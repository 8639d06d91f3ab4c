#!/usr/bin/env bash
# Runs Mirevale's main job on the bundled sample project: builds every file as saving it
# would, shows the log records the runs left, then watches the project until Ctrl-C. The first
# build registers the folder (and writes its settings file); later runs reuse the registration.
set -euo pipefail
exe=${1:-build/mirevale}
cd "$(dirname "$0")/.."
echo "== The sample project's files"
"$exe" files sample
echo
echo "== Building the sample project"
"$exe" build sample || true
echo
echo "== Its log records, newest first"
"$exe" logs sample
echo
cat <<TEXT
== Watching the sample project
Edit and save a file in another terminal and watch it being processed here, for example:
  sample/scss/_colors.scss           a partial: rebuilds scss/app.css, which imports it
  sample/less/_variables.less        rebuilds less/site.css
  sample/js/main.js                  lints it and minifies it into js/main.out.js
  sample/templates/parts/nav.jinja   re-renders templates/about.html, which includes it
To see the page refresh as you save, start a browser that Mirevale can reach:
  $exe browser chrome file://$PWD/sample/index.html      (or: firefox)
Stop watching with Ctrl-C.

TEXT
exec "$exe" watch sample
