#!/usr/bin/env bash
# Installs what is needed, builds, and runs the viewer on the given log (or the bundled sample).
set -euo pipefail
# A log named relative to where the command was given.
if [[ -n "${1:-}" && "$1" != /* ]]; then
  set -- "$PWD/$1"
fi
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
file=${1:-examples/SAMPLE-PC.norvane.xrwren.log}
if [[ -x build/src/app/deravizirud ]]; then
  exec build/src/app/deravizirud "$file"
fi
exec build/src/app/deravizirud-cli dump "$file"
