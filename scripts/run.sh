#!/usr/bin/env bash
# Installs what is missing, builds, creates a demo database in the current
# folder when there is none (db/db.mdb), and opens the window.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
if [[ ! -e db/db.mdb ]]; then
  "$root/build/quenlow-db" demo .
fi
exec "$root/build/quenlow"
