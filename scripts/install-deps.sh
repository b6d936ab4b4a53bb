#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Only what is missing is installed, so a second run costs a few seconds.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev libsodium-dev nlohmann-json3-dev libcurl4-openssl-dev libpng-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev
  libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils dbus dbus-x11 python3-dbus python3-gi gir1.2-gtk-3.0
  chromium webkit2gtk-driver
  minisign sqlite3 libical-dev openssl libssl-dev nginx-light wrk
  lintian appstream desktop-file-utils pkexec
  postgresql libpq-dev
  syncthing python3-pyatspi at-spi2-core gir1.2-atspi-2.0
  libtesseract-dev libleptonica-dev tesseract-ocr-fra tesseract-ocr-eng tesseract-ocr-nld
  clang-16 libclang-rt-16-dev libfuzzer-16-dev lld-16
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# node and npm may come from elsewhere than Debian on this machine; keep those.
if command -v node >/dev/null && command -v npm >/dev/null; then
  tmp=(); for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || tmp+=("$p"); done; missing=("${tmp[@]}")
fi

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The interface's tools (Vite, Vitest) need Node.js 20.19 or newer; Debian 12's own is older.
need_node="20.19.0"
have_node=$(node --version 2>/dev/null | sed 's/^v//')
if [ -z "$have_node" ] || [ "$(printf '%s\n%s\n' "$need_node" "$have_node" | sort -V | head -n1)" != "$need_node" ]; then
  echo "Node.js ${have_node:-(none)} is too old: the interface needs Node.js $need_node or newer (with npm)." >&2
  echo "Install a newer Node.js (for example from NodeSource or your distribution's backports) and run this again." >&2
  exit 1
fi
