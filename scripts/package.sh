#!/usr/bin/env bash
# Builds the Debian package of the desktop program remdex.
# Usage: scripts/package.sh [BUILD_DIR [OUT_DIR]]
#   BUILD_DIR  CMake build folder, configured (Release) and built here when needed; default build-package
#   OUT_DIR    receives remdex_VERSION_ARCH.deb, and captures/VERSION/ with the store screenshots
#              to publish beside it; default BUILD_DIR/package
# The package installs the program under /usr/lib/remdex with the "uninstall" file that marks an
# installed copy (updates then come as packages), the desktop entry, the icons, the AppStream
# metainfo and the man page; its dependencies are read from the libraries the program links.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-package}"
out="${2:-$build/package}"
app_id=be.remdex.Remdex

"$root/scripts/install-deps.sh"

if [ ! -f "$root/ui/dist/index.html" ]; then
  echo "== interface"
  (cd "$root/ui" && npm ci --no-audit --no-fund && npm run build)
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DREMDEX_UI_DIST="$root/ui/dist" >/dev/null
fi
echo "== remdex"
cmake --build "$build" --target remdex

# The one version the build knows: the project's, as CMake configured it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
server=$(sed -n 's/^REMDEX_SERVER_URL:STRING=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)
# Dates and times inside the package follow the commit, so that a rebuild gives the same files.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pkg="$work/root"
lib="$pkg/usr/lib/remdex"
share="$pkg/usr/share"
mkdir -p "$lib" "$pkg/usr/bin" "$share/applications" "$share/metainfo" "$share/man/man1" "$share/doc/remdex" \
         "$pkg/DEBIAN"

strip --strip-unneeded --remove-section=.comment --remove-section=.note -o "$lib/remdex" "$build/shell/gtk/remdex"
install -m 0755 "$root/packaging/uninstall" "$lib/uninstall"
ln -s ../lib/remdex/remdex "$pkg/usr/bin/remdex"
install -m 0644 "$root/packaging/$app_id.desktop" "$share/applications/$app_id.desktop"
python3 "$root/scripts/draw_icons.py" --hicolor "$share/icons/hicolor" "$app_id"

release_date=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)
sed -e '/^<!-- @VERSION@/d' -e "s|@VERSION@|$version|g" -e "s|@DATE@|$release_date|g" \
    -e "s|@CAPTURES@|${server%/}/captures/$version|g" "$root/packaging/$app_id.metainfo.xml.in" \
    > "$share/metainfo/$app_id.metainfo.xml"
sed -e "s|@VERSION@|$version|g" "$root/packaging/remdex.1" | gzip -9n > "$share/man/man1/remdex.1.gz"
install -m 0644 "$root/packaging/copyright" "$share/doc/remdex/copyright"
{
  echo "remdex ($version) stable; urgency=medium"
  echo
  echo "  * Remdex $version."
  echo
  echo " -- Remdex <contact@remdex.be>  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n > "$share/doc/remdex/changelog.gz"

# Dependencies: the packages of the shared libraries the program links, those of the web module
# packed inside it (WebKit, loaded at the first show), and pkexec, through which an update is
# handed to the system's package installation.
mkdir -p "$work/debian"
printf 'Source: remdex\n\nPackage: remdex\nArchitecture: any\n' > "$work/debian/control"
web_module="$(cd "$build" && pwd)/shell/gtk/web-module/libremdex_web.so"
shlibs=$(cd "$work" && dpkg-shlibdeps -O -eroot/usr/lib/remdex/remdex -e"$web_module" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

find "$pkg" -type d -exec chmod 0755 {} +
find "$pkg" -type f ! -path "$lib/*" -exec chmod 0644 {} +
chmod 0755 "$lib/remdex" "$lib/uninstall"
(cd "$pkg" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$pkg/DEBIAN/md5sums"
chmod 0644 "$pkg/DEBIAN/md5sums"
cat > "$pkg/DEBIAN/control" <<CONTROL
Package: remdex
Version: $version
Architecture: $arch
Maintainer: Remdex <contact@remdex.be>
Installed-Size: $(du -sk --exclude=DEBIAN "$pkg" | cut -f1)
Depends: $shlibs, pkexec, tesseract-ocr-fra, tesseract-ocr-eng, tesseract-ocr-nld
Section: utils
Priority: optional
Homepage: https://remdex.be
Description: organiser for the deadlines of everyday life
 Remdex remembers the deadlines of everyday life (car inspection, identity
 card, taxes, boiler service, warranties, subscriptions, birthdays) and a
 family agenda, and reminds its user with desktop notifications at the right
 moment. It keeps watching from the notification area when its window is
 closed, and updates itself with signed packages.
CONTROL

mkdir -p "$out"
deb="$out/remdex_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null

# The store screenshots are the tests' own pictures of the page (run the browser tests first).
captures="$out/captures/$version"
mkdir -p "$captures"
for shot in home-1440x900 sheet-view-1440x900; do
  if [ -f "$build/ui-screenshots/$shot.png" ]; then
    cp "$build/ui-screenshots/$shot.png" "$captures/"
  else
    echo "note: $build/ui-screenshots/$shot.png is missing (the browser tests write it); publish it at ${server%/}/captures/$version/" >&2
  fi
done
echo "$deb"
