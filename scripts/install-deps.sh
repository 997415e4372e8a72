#!/usr/bin/env bash
# Installs the Debian packages Quenlow needs that are not there yet.
#   scripts/install-deps.sh          to build and run the program
#   scripts/install-deps.sh --test   also every program the tests call (the sqlite3 shell, LibreOffice, Gnumeric,
#                                    Xvfb, poppler, desktop-file-utils, a PostgreSQL server, clang, Python's
#                                    openpyxl and mdbtools for the import tests, XTest and openbox
#                                    for bench_input)
set -euo pipefail

packages=(build-essential cmake qt6-base-dev qt6-translations-l10n libsqlite3-dev libpq-dev fonts-noto-cjk fonts-wqy-microhei)
# The import's readers: .xlsx (libzip), .xls (libfreexl), Access .mdb (libmdb).
packages+=(pkg-config libzip-dev libfreexl-dev mdbtools-dev)
if [[ "${1:-}" == "--test" ]]; then
  # The tests run each of these programs; none is part of a minimal Debian.
  packages+=(sqlite3 libreoffice-calc-nogui gnumeric xvfb xauth poppler-utils desktop-file-utils postgresql)
  # Writers of the import tests' workbooks, and mdb-export as the second reader of Access files
  packages+=(python3 python3-openpyxl mdbtools)
  # lintian judges the Debian package that cpack makes (dpkg-shlibdeps comes with build-essential)
  packages+=(lintian)
  # clang with its sanitizer and libFuzzer runtimes: the checked build and the fuzz targets
  packages+=(clang libclang-rt-dev)
  # bench_input: real input events through the X server's XTest extension, and a window manager
  # that activates the window and its message boxes as a desktop does
  packages+=(libxtst-dev openbox)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
